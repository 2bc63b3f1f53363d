// What the module writes to the process's standard output. The product prints a few lines there
// (the password rules print how many characters repeat); on Windows nobody sees them, but in
// cpsim they would land among cpsim's own lines as if cpsim had written them. So standard output
// is caught while the module runs and each line it wrote is shown marked "[module stdout]".
#pragma once

namespace cpsim {

// While one lives, what is written to standard output (file descriptor 1) is caught; when the
// last one goes, the caught lines are shown marked. Wraps every call into the module.
class ModuleCall {
public:
    ModuleCall();
    ~ModuleCall();
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;
};

// cpsim's own output while the module runs (a dialog it opens, the token reader moving a card):
// shows what the module wrote before it, then lets cpsim write to the real standard output.
class OwnOutput {
public:
    OwnOutput();
    ~OwnOutput();
    OwnOutput(const OwnOutput&) = delete;
    OwnOutput& operator=(const OwnOutput&) = delete;

private:
    bool counted_ = false;  // made while the module's output was being caught
};

// Runs f as a call into the module and returns what it returns.
template <class F>
auto module_call(F&& f) {
    ModuleCall guard;
    return f();
}

}  // namespace cpsim
