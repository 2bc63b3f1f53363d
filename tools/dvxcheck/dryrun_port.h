// What the dry run needs of the machine: gathering the facts (dryrun_win32.cpp loads the
// provider through its COM registration in a process of its own; dryrun_host.cpp does the same
// on a copy of a cpsim machine folder, in a forked process) and the loading process itself.
#pragma once
#include <string>

#include "dryrun.h"

namespace dvxcheck::dryrun {

// False where this build cannot load the provider through its registration.
bool available();

// Loads the provider in a separate process (so that a crash or a hang in it is reported, not
// suffered), waiting at most `timeout_seconds`, and puts back the registry values the module
// changes when it loads and unloads. machine_folder: the host build's cpsim machine folder
// (Windows has its own machine and ignores it). *error is set, and the facts are not gathered,
// when the machine cannot be set up (the host: the folder is missing or cannot be read).
Facts gather(unsigned timeout_seconds, const std::string& machine_folder, std::string* error);

// Where the module writes its log on this machine: on Windows the file in the folder Log_Path
// names (as the module reads it), else C:\RirudEzu.txt; in the host build the log in the cpsim
// machine folder's C:\.
std::string module_log_path(const std::string& machine_folder);

// The loading process: `dvxcheck --dry-run-child LOG [MODULE]` (internal; Windows only). With
// MODULE it loads that file itself instead of asking CoCreateInstance (which would find a
// logged-on user's own registration before the machine's).
int child_main(const std::string& log_path, const std::string& module_path);

}  // namespace dvxcheck::dryrun
