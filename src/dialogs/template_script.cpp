// The resource script of the dialog templates, written from the table.
#include <cstdio>

#include "dialogs/dialog_templates.h"

namespace dvx::dialogs {

namespace {

// Gives the window class name written into each CONTROL line; static text and bitmap controls both
// use "Static". The return after the switch covers a value that matches no enumerator.
const char* class_name(platform::ControlClass kind) {
    switch (kind) {
        case platform::ControlClass::static_text:
        case platform::ControlClass::bitmap: return "Static";
        case platform::ControlClass::edit: return "Edit";
        case platform::ControlClass::button: return "Button";
        case platform::ControlClass::combo_box: return "ComboBox";
        case platform::ControlClass::list_box: return "ListBox";
        case platform::ControlClass::progress_bar: return "msctls_progress32";
    }
    return "Static";
}

// Always eight uppercase hex digits after 0x, e.g. 1 gives "0x00000001". The 16-byte buffer holds
// those 10 characters and the terminator.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Resource-script quoting: an embedded double quote is doubled and a newline becomes the two
// characters \n, so say "hi" is written as "say ""hi""". text must not be null.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"') out += "\"\"";
        else if (*p == '\n') out += "\\n";
        else out += *p;
    }
    return out + "\"";
}

void write_dialog(const platform::DialogTemplate& t, std::string& out) {
    out += "\n// " + std::string(t.purpose) + "\n";
    out += std::to_string(t.id) + " DIALOGEX 0, 0, " + std::to_string(t.width) + ", " + std::to_string(t.height) +
           "\n";
    out += "STYLE " + hex(t.style) + "\n";
    // A zero extended style writes no EXSTYLE line.
    if (t.ex_style) out += "EXSTYLE " + hex(t.ex_style) + "\n";
    // The caption line is written only when the style carries the caption bit.
    if (t.style & platform::ws_caption) out += "CAPTION " + quoted(t.title) + "\n";
    out += "FONT 8, \"MS Shell Dlg\"\nBEGIN\n";
    for (const auto& c : t.controls) {
        // A bitmap control's text is the number of the banner bitmap, not a quoted string, so it
        // names the BITMAP resource declared at the top of the script.
        const std::string text =
            c.kind == platform::ControlClass::bitmap ? std::to_string(bitmap_banner) : quoted(c.text);
        std::string style = hex(c.style | platform::ws_child);
        // A CONTROL statement is visible by default in a resource script, so a control without the
        // visible bit must say NOT visible explicitly.
        if (!(c.style & platform::ws_visible)) style += " | NOT " + hex(platform::ws_visible);
        out += "    CONTROL ";
        out += text;
        out += ", " + std::to_string(c.id);
        out += ", \"";
        out += class_name(c.kind);
        out += "\", ";
        out += style;
        out += ", " + std::to_string(c.x);
        out += ", " + std::to_string(c.y);
        out += ", " + std::to_string(c.width);
        out += ", " + std::to_string(c.height);
        out += "\n";
    }
    out += "END\n";
}

}  // namespace

// The header and the banner BITMAP line come first, then one DIALOGEX block per template in table
// order.
std::string dialogs_resource_script() {
    std::string out =
        "// Dialog templates of dvxcp.dll, written by the dialogs_rc program from the template table\n"
        "// (src/dialogs/dialog_templates.cpp); a test keeps this file equal to the table.\n\n" +
        std::to_string(bitmap_banner) + " BITMAP \"banner.bmp\"\n";
    for (const auto& t : dialog_templates()) write_dialog(t, out);
    return out;
}

}  // namespace dvx::dialogs
