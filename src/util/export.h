// How the module exports plain C functions to the suite's other programs. The win32 build
// names them in the module's .def file; the host build marks them visible in the shared
// library. Exported functions use the C calling convention (the caller cleans the stack).
#pragma once

#if defined(_WIN32)
#define DVX_EXPORT
#define DVX_CDECL __attribute__((cdecl))
#else
#define DVX_EXPORT __attribute__((visibility("default")))
#define DVX_CDECL
#endif
