// How the module exports functions to Windows and to the suite's other programs. The win32
// build names them in the module's .def file; the host build marks them visible in the shared
// library. DVX_CDECL: the caller cleans the stack; DVX_STDCALL: the callee does (COM methods
// and the stdcall exports), on 32-bit Windows; both are the platform default elsewhere.
#pragma once

#if defined(_WIN32)
#define DVX_EXPORT
#define DVX_CDECL __attribute__((cdecl))
#else
#define DVX_EXPORT __attribute__((visibility("default")))
#define DVX_CDECL
#endif

#if defined(_WIN32) && defined(__i386__)
#define DVX_STDCALL __attribute__((stdcall))
#else
#define DVX_STDCALL
#endif
