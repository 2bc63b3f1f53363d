// Calling convention of the driver interface's exported functions: stdcall (the callee cleans
// the stack) on the 32-bit Windows module, the platform default elsewhere. The win32 build names
// them in the module's .def file; the host build marks them visible in the shared library.
#pragma once

#include "util/export.h"
