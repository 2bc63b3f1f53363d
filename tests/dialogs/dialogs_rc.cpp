// Writes the resource script of the dialog templates to standard output.
#include <cstdio>

#include "dialogs/dialog_templates.h"

int main() {
    const std::string script = dvx::dialogs::dialogs_resource_script();
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
