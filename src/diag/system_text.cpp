// Texts the system keeps for the product: NT status mapping, the security driver's own
// messages (the message table in its driver file) and strings of a file's version resource.
#include <iterator>
#include <string>

#include "diag/error_text.h"
#include "diag/error_text_state.h"
#include "platform/process.h"
#include "platform/text.h"

namespace dvx::diag {

namespace {

// The driver file whose message table driver_message_string reads, found in the Drivers folder
// under the system directory.
constexpr const char* driver_file_name = "dvxw2k.sys";

// read_version_string's index selects one of these eight names, so only 0 to 7 are accepted; any
// other index leaves the buffer empty.
constexpr const char* version_string_names[] = {"CompanyName",      "FileDescription", "FileVersion",
                                                "InternalName",     "LegalCopyright",  "OriginalFilename",
                                                "ProductName",      "ProductVersion"};

// Tried first when reading a version string, with the user's default language; code_page_western
// is the second try.
constexpr std::uint16_t code_page_unicode = 1200;
constexpr std::uint16_t code_page_western = 1252;

}  // namespace

// An unmapped status and a failed mapping call both give error_mr_mid_not_found, so a caller
// cannot tell the two apart.
std::uint32_t ntstatus_to_dos_error(std::uint32_t status) {
    std::uint32_t dos = platform::error_mr_mid_not_found;
    if (!platform::rtl_ntstatus_to_dos_error(status, &dos)) return platform::error_mr_mid_not_found;
    return dos;
}

// Returns 0 with the message in out, the error reported by driver_file_message,
// error_mod_not_found when the mapping call itself fails, or error_not_enough_memory with out
// emptied when an exception is thrown.
std::uint32_t driver_message_string(std::uint32_t status, std::string* out) {
    out->clear();
    std::uint32_t code = 0;
    if (!platform::rtl_ntstatus_to_dos_error(status, &code)) return platform::error_mod_not_found;
    // A driver status that ntdll cannot map is the message number in the driver's own table.
    if (code == platform::error_mr_mid_not_found) code = status;
    try {
        char path[262];
        format_to(path, sizeof path, "%s\\Drivers\\%s", platform::system_directory(), driver_file_name);
        std::uint32_t error = 0;
        if (!platform::driver_file_message(path, code, out, &error)) return error;
        return 0;
    } catch (...) {
        out->clear();
        return platform::error_not_enough_memory;
    }
}

std::uint32_t driver_message_text(std::uint32_t status, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return platform::error_invalid_parameter;
    // Emptied first, so the buffer holds a terminated text even when the lookup fails.
    buffer[0] = '\0';
    try {
        std::string text;
        const std::uint32_t result = driver_message_string(status, &text);
        format_to(buffer, size, "%s", text);
        // The lookup's code is returned even though its text has already been copied into the
        // buffer.
        return result;
    } catch (...) {
        return platform::error_not_enough_memory;
    }
}

// Every call writes the same shared buffer, so a result is overwritten by the next call, and the
// error code is dropped.
const char* driver_message_text_static(std::uint32_t status) {
    char* buffer = detail::error_text_state().driver_message;
    driver_message_text(status, buffer, detail::driver_message_size);
    return buffer;
}

void read_version_string(char* buffer, std::size_t size, const char* path, int index) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    // The buffer is already empty here, so a null path or an index outside the name table leaves
    // no text.
    if (!path || index < 0 || index >= static_cast<int>(std::size(version_string_names))) return;
    const std::uint16_t language = platform::user_default_language_id();
    try {
        std::string value;
        const char* name = version_string_names[index];
        // Unicode first, then 1252; when both reads fail the buffer stays empty.
        if (platform::read_version_string(path, language, code_page_unicode, name, &value) ||
            platform::read_version_string(path, language, code_page_western, name, &value))
            format_to(buffer, size, "%s", value);
    } catch (...) {
        buffer[0] = '\0';
    }
}

}  // namespace dvx::diag
