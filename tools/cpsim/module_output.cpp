#include "module_output.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "system_port.h"
#include "text_lines.h"

namespace cpsim {

namespace {

struct Capture {
    int depth = 0;        // module calls under way (a call may lead to another)
    int paused = 0;       // cpsim's own output under way inside them
    int real = -1;        // the real standard output while it is caught
    std::FILE* file = nullptr;  // takes what is written to descriptor 1 while caught
};

Capture g;

// Shows what the module wrote since the last look, one marked line each, and empties the file.
// Descriptor 1 is the real output again when this runs.
void show_caught() {
    const int fd = ::fileno(g.file);
    const auto size = ::lseek(fd, 0, SEEK_CUR);
    if (size <= 0 || ::lseek(fd, 0, SEEK_SET) != 0) return;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const auto n = ::read(fd, text.data() + got, static_cast<unsigned>(text.size() - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return;
    for (const std::string& line : split_lines(text)) {
        // The product indents its lines; the mark carries cpsim's own indentation.
        const std::size_t first = line.find_first_not_of(' ');
        std::printf("  [module stdout] %s\n", first == std::string::npos ? "" : line.c_str() + first);
    }
    std::fflush(stdout);
}

}  // namespace

// Each switch of the output happens under the output lock (system_port.h); cpsim's own output
// holds it while it is written, so that the module's capture cannot start or end in its middle.
class Locked {
public:
    Locked() { lock_output(); }
    ~Locked() { unlock_output(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

ModuleCall::ModuleCall() {
    Locked hold;
    if (g.depth++ > 0) return;
    std::fflush(stdout);
    if (!g.file) g.file = std::tmpfile();
    if (!g.file) return;  // nothing to catch into: the module writes where cpsim does
    g.real = ::dup(STDOUT_FILENO);
    if (g.real < 0 || ::dup2(::fileno(g.file), STDOUT_FILENO) < 0) {
        if (g.real >= 0) ::close(g.real);
        g.real = -1;
    }
}

ModuleCall::~ModuleCall() {
    Locked hold;
    if (--g.depth > 0 || g.real < 0) return;
    std::fflush(stdout);
    ::dup2(g.real, STDOUT_FILENO);
    ::close(g.real);
    g.real = -1;
    show_caught();
}

OwnOutput::OwnOutput() {
    lock_output();  // until the destructor
    if (g.real < 0) return;
    counted_ = true;
    if (g.paused++ > 0) return;
    std::fflush(stdout);
    ::dup2(g.real, STDOUT_FILENO);
    show_caught();
}

OwnOutput::~OwnOutput() {
    if (counted_ && --g.paused == 0 && g.real >= 0) {
        std::fflush(stdout);
        ::dup2(::fileno(g.file), STDOUT_FILENO);
    }
    std::fflush(stdout);
    unlock_output();
}

}  // namespace cpsim
