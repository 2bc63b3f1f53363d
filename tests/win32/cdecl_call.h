// Calls an exported function the way its 32-bit cdecl callers do and reports who cleaned the
// stack: a cdecl function leaves its arguments for the caller to pop.
#pragma once
#include <cstdint>

namespace dvx::smoke {

struct CdeclResult {
    std::uint32_t value;          // eax
    std::uint32_t callee_popped;  // bytes the callee took off the stack (0 for cdecl)
};

CdeclResult call_cdecl(const void* function, const std::uint32_t* args, std::uint32_t count);

}  // namespace dvx::smoke
