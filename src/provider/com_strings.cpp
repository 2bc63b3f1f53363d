/*
 * Copies a zero-terminated UTF-16 text, terminator included, into COM task memory for the receiver
 * to free. *out is cleared first, so every failure leaves it null.
 */
#include "provider/com_strings.h"

#include <cstring>

#include "platform/com_memory.h"

namespace dvx::provider {

com::HRESULT com_strdup(const char16_t* text, com::PWSTR* out) noexcept {
    *out = nullptr;
    if (!text) return com::E_INVALIDARG;
    std::size_t n = 0;
    while (text[n]) ++n;
    auto* copy = static_cast<char16_t*>(platform::task_mem_alloc((n + 1) * sizeof(char16_t)));
    if (!copy) return com::E_OUTOFMEMORY;
    std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    *out = copy;
    return com::S_OK;
}

}  // namespace dvx::provider
