// What the dry run needs of the machine: gathering the facts (dryrun_win32.cpp loads the
// provider through its COM registration in a process of its own; the host build has no COM
// registry and says so) and the loading process itself.
#pragma once
#include <string>

#include "dryrun.h"

namespace dvxcheck::dryrun {

// False where this build cannot load the provider through its registration.
bool available();

// Loads the provider in a separate process (so that a crash or a hang in it is reported, not
// suffered), waiting at most `timeout_seconds`, and puts back the registry values the module
// changes when it loads and unloads.
Facts gather(unsigned timeout_seconds);

// The loading process: `dvxcheck --dry-run-child LOG` (internal).
int child_main(const std::string& log_path);

}  // namespace dvxcheck::dryrun
