// Strings handed to Windows: duplicated into COM task memory, freed by the receiver.
#pragma once
#include "module/com_interfaces.h"

namespace dvx::provider {

// SHStrDupW: a CoTaskMem copy of text (with its terminator) in *out; E_OUTOFMEMORY on failure.
com::HRESULT com_strdup(const char16_t* text, com::PWSTR* out) noexcept;

}  // namespace dvx::provider
