// Steps a person takes at the logon screen, from a script file, standard input or a terminal
// session: open a scenario, type into a field, choose an account, click a link, submit,
// answer a dialog, reboot, lock, and check how it ended.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "logon_screen.h"

namespace cpsim {

struct Step {
    int line = 0;
    std::string verb;
    std::vector<std::string> words;
};

// Parses a script; false with "NAME:LINE: what" in *error. Every step is checked before any runs.
bool parse_script(const std::string& name, const std::string& text, std::vector<Step>* steps, std::string* error);
bool parse_step(const std::string& line_text, Step* step, std::string* error);

struct ScriptContext {
    LogonScreen* screen = nullptr;
    bool narrate = true;  // one line per step saying what the user did
    std::string session;  // the account logged on in the Windows session
    bool expectation_failed = false;
    std::string script_error;  // a step that could not be carried out
};

// Runs one step; false when it could not be carried out (the reason in ctx.script_error) or an
// expectation failed.
bool run_step(const Step& step, ScriptContext& ctx);

// The outcome of a script that ran to its end, as an exit code.
int script_exit_code(const ScriptContext& ctx);

extern const char* const script_help;

}  // namespace cpsim
