/*
 * Reads a file's first bytes to tell what kind of module it is and whether its machine type is the
 * one wanted. pe_module_type follows the DOS header to the PE signature and the machine field
 * after it. elf_machine reads an ELF header's machine field in the file's byte order, and
 * elf_module_type judges it. Each result has read set: not_a_module leaves fits false and gives
 * the reason, while judged sets fits. Machine numbers are named from small tables, unknown ones as
 * "unknown" with their number.
 */
#include "dryrun_module_type.h"

#include <cstdio>
#include <string>

#include "util/byte_cursor.h"

namespace dvxcheck::dryrun {

namespace {

std::string pe_machine_name(std::uint16_t m) {
    const char* name = nullptr;
    switch (m) {
        case 0x014C: name = "i386"; break;
        case 0x8664: name = "x64"; break;
        case 0xAA64: name = "ARM64"; break;
        case 0x01C4: name = "ARM"; break;
        case 0x0200: name = "Itanium"; break;
        default: break;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s (machine type 0x%04X)", name ? name : "unknown", static_cast<unsigned>(m));
    return buf;
}

std::string elf_machine_name(std::uint16_t m) {
    const char* name = nullptr;
    switch (m) {
        case 3: name = "i386"; break;
        case 40: name = "ARM"; break;
        case 62: name = "x86-64"; break;
        case 183: name = "AArch64"; break;
        default: break;
    }
    return std::string(name ? name : "unknown") + " (ELF machine " + std::to_string(m) + ")";
}

ModuleType not_a_module(std::string why) {
    ModuleType t;
    t.read = true;
    t.text = std::move(why);
    return t;
}

ModuleType judged(std::string what, bool fits, const std::string& wanted) {
    ModuleType t;
    t.read = true;
    t.fits = fits;
    // On a mismatch the text names both, e.g. "x64 (machine type 0x8664), not i386 (machine type
    // 0x014C)".
    t.text = fits ? what : what + ", not " + wanted;
    return t;
}

}  // namespace

ModuleType pe_module_type(std::span<const std::uint8_t> head, std::uint16_t wanted) {
    // The DOS header: "MZ", and at 0x3C the offset of "PE\0\0", which the file header follows
    // (its first field is the machine type).
    dvx::util::ByteReader r(head);
    const std::uint16_t mz = r.le16();
    if (!r.ok() || mz != 0x5A4D) return not_a_module("not a Windows module (no \"MZ\" header)");
    r.seek(0x3C);
    const std::uint32_t pe_at = r.le32();
    if (!r.ok()) return not_a_module("not a Windows module (the file ends inside its DOS header)");
    // Testing pe_at > size first keeps the subtraction from wrapping; six bytes are needed for the
    // signature and machine, so a 64-byte head with pe_at 60 is rejected.
    if (pe_at > head.size() || head.size() - pe_at < 6)
        return not_a_module("not a Windows module (its PE header, said to be at offset " + std::to_string(pe_at) +
                            ", is not within the first " + std::to_string(head.size()) + " bytes)");
    r.seek(pe_at);
    const std::uint32_t signature = r.le32();
    const std::uint16_t machine = r.le16();
    if (!r.ok() || signature != 0x00004550u) return not_a_module("not a Windows module (no \"PE\" signature)");
    return judged(pe_machine_name(machine), machine == wanted, pe_machine_name(wanted));
}

std::uint16_t elf_machine(std::span<const std::uint8_t> head) {
    dvx::util::ByteReader r(head);
    const std::uint32_t magic = r.be32();
    r.u8();  // the class: 32 or 64 bits; e_machine sits at 18 in both
    const std::uint8_t data = r.u8();
    r.seek(18);
    const std::uint16_t le = r.le16();
    // Checked only after every read, so a short head and a wrong magic both give 0, which
    // elf_module_type takes as no ELF header.
    if (!r.ok() || magic != 0x7F454C46u) return 0;
    if (data == 1) return le;
    // Big-endian files: AArch64's 183 (bytes 00 B7) reads as 0xB700 and swaps back to 0x00B7.
    if (data == 2) return static_cast<std::uint16_t>((le >> 8) | (le << 8));
    return 0;
}

ModuleType elf_module_type(std::span<const std::uint8_t> head, std::uint16_t wanted) {
    const std::uint16_t machine = elf_machine(head);
    if (machine == 0) return not_a_module("not a shared object of this host (no ELF header)");
    return judged(elf_machine_name(machine), machine == wanted, elf_machine_name(wanted));
}

}  // namespace dvxcheck::dryrun
