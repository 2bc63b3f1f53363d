// A test-only export of dvxcp_sim.dll (never of dvxcp.dll): opens one of the module's dialogs
// by name, as `cpsim dialog NAME` opens it in the host's copy of the product, so that cpsim.exe
// can show and answer the real window.
//
//   std::uint32_t DVX_STDCALL DvxSimDialog(const char* name, std::int32_t* result);
//
// name: password, authenticate, change-password, new-password, logon-as, options or accounts.
// Runs the dialog on the calling thread and returns when it has ended, its result (what the
// module's function for it answers) in *result. Answers 0; 87 (ERROR_INVALID_PARAMETER) for
// another name or a null argument, nothing opened.
#pragma once
#include <cstdint>

#include "util/export.h"

namespace dvx::sim::win32port {

inline constexpr const char* dialog_export = "DvxSimDialog";
using DialogFunction = std::uint32_t(DVX_STDCALL*)(const char* name, std::int32_t* result);

}  // namespace dvx::sim::win32port
