#include "cdecl_call.h"

namespace dvx::smoke {

CdeclResult call_cdecl(const void* function, const std::uint32_t* args, std::uint32_t count) {
    std::uint32_t value;
    std::uint32_t moved = count;  // in: argument count; out: bytes popped by the callee
    const std::uint32_t* source = args;
    const void* target = function;
    // Everything lives in registers: the stack pointer is moved under the compiler's feet.
    asm volatile(
        "movl %%esp, %%esi\n\t"  // the stack pointer to return to
        "leal (,%%ecx,4), %%eax\n\t"
        "subl %%eax, %%esp\n\t"
        "andl $-16, %%esp\n\t"   // room for the arguments, aligned
        "movl %%esp, %%edi\n\t"  // the stack pointer at the call
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "decl %%ecx\n\t"
        "movl (%%edx,%%ecx,4), %%eax\n\t"
        "movl %%eax, (%%edi,%%ecx,4)\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%edi, %%ecx\n\t"  // how far the callee moved it
        "movl %%esi, %%esp\n\t"
        : "=a"(value), "+c"(moved), "+d"(source), "+b"(target)
        :
        : "esi", "edi", "memory", "cc");
    return CdeclResult{value, moved};
}

}  // namespace dvx::smoke
