// Conversions between the ports' opaque handles and the Windows handle types, and the 8-bit
// texts the A-functions take (string_view is not zero-terminated).
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/types.h"

namespace dvx::platform::win32 {

inline HANDLE to_handle(Handle h) { return reinterpret_cast<HANDLE>(h); }
inline Handle from_handle(HANDLE h) { return reinterpret_cast<Handle>(h); }

inline HKEY to_key(Handle h) { return reinterpret_cast<HKEY>(h); }
inline Handle from_key(HKEY h) { return reinterpret_cast<Handle>(h); }

inline HMODULE to_module(Handle h) { return reinterpret_cast<HMODULE>(h); }
inline Handle from_module(HMODULE h) { return reinterpret_cast<Handle>(h); }

// The predefined roots are sign-extended 32-bit values, as Windows defines HKEY_LOCAL_MACHINE.
inline HKEY to_root(std::uint32_t root) {
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(root))));
}

inline std::string z(std::string_view text) { return std::string(text); }

}  // namespace dvx::platform::win32
