// The registry functions the module exports under their own names. Roots are the predefined
// Windows roots (HKEY_LOCAL_MACHINE is 0x80000002): a 32-bit handle on the 32-bit module.
#pragma once
#include <cstdint>

#include "util/export.h"

extern "C" {

DVX_EXPORT std::uint32_t DVX_CDECL RegQueryEntryValue(std::uint32_t root, const char* key, const char* name,
                                                      void* buffer, std::uint32_t size);
DVX_EXPORT std::uint32_t DVX_CDECL RegQueryEntryValueAndType(std::uint32_t root, const char* key, const char* name,
                                                             void* buffer, std::uint32_t* size,
                                                             std::uint32_t* type);
DVX_EXPORT std::uint32_t DVX_CDECL _RegQueryEntryValue(std::uint32_t root, const char* key, const char* name,
                                                       void* buffer, std::uint32_t* size);
DVX_EXPORT std::uint32_t DVX_CDECL RegSetEntryValue(std::uint32_t root, const char* key, const char* name,
                                                    std::uint32_t type, const void* data, std::uint32_t size);
}
