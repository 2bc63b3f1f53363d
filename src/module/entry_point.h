// What a process prepares when it loads the module and clears when it unloads it.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace dvx::module {

inline constexpr std::uint32_t dll_process_detach = 0;
inline constexpr std::uint32_t dll_process_attach = 1;
inline constexpr std::uint32_t dll_thread_attach = 2;
inline constexpr std::uint32_t dll_thread_detach = 3;

// The module entry point; always TRUE (1).
int dll_entry(platform::Handle instance, std::uint32_t reason) noexcept;

void process_attach();
void process_detach();

}  // namespace dvx::module
