// The machine type of the registered file, read from its header: a Windows module (PE) for the
// logon user interface, which on 32-bit Windows loads only i386 modules; the host build's
// stand-in, libdvxcp.so, is an ELF shared object for the machine the loading process runs on.
// The file is outside input: every read is bounds-checked, and only its first bytes are read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "dryrun.h"

namespace dvxcheck::dryrun {

// How many of the file's first bytes the ports read for these checks.
inline constexpr std::size_t module_head_size = 64 * 1024;

inline constexpr std::uint16_t pe_machine_i386 = 0x014C;

// A PE module's machine type, from the file's first bytes, against `wanted`.
ModuleType pe_module_type(std::span<const std::uint8_t> head, std::uint16_t wanted);

// An ELF file's machine (e_machine), from its first bytes, against `wanted`; 0 when the bytes
// are no ELF header (elf_machine).
ModuleType elf_module_type(std::span<const std::uint8_t> head, std::uint16_t wanted);
std::uint16_t elf_machine(std::span<const std::uint8_t> head);

}  // namespace dvxcheck::dryrun
