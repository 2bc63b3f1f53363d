// Text port of the simulated machine: code pages through iconv (1252 by table, as Windows maps
// its five unassigned bytes to the C1 controls), and the system's message texts from tables
// worded as Windows words them.
#include <iconv.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "platform/host/machine.h"
#include "platform/process.h"
#include "platform/text.h"

namespace dvx::platform {

namespace {

// Indexed by a byte minus 0x80, for bytes 0x80 through 0x9F only; bytes from 0xA0 up equal their
// UTF-16 units and need no table. multibyte_to_wide reads it forward and wide_to_multibyte
// searches it backward, so both directions use the same pairs.
constexpr char16_t cp1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Chooses the code page that cp_acp stands for from the low byte of the system default language
// id: 0x11 gives 932, the seven values on the next case line give 1250, and every other value,
// unknown ones included, gives 1252.
std::uint32_t ansi_code_page() {
    switch (system_default_language_id() & 0xFF) {
        case 0x11: return 932;
        case 0x0E: case 0x05: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x24: return 1250;
        default: return 1252;
    }
}

// Only code pages converted through iconv have a name here. 1252 is handled by table before this
// is asked, and any other page gets nullptr, which makes both conversion functions return false.
const char* iconv_name(std::uint32_t cp) {
    switch (cp) {
        case 1250: return "CP1250";
        case 932: return "CP932";
        case 65001: return "UTF-8";
        default: return nullptr;
    }
}

// The open conversions of this thread, one per pair of encodings: opening one costs far more
// than converting a short text, and the catalogue converts hundreds when it is built.
class Conversions {
public:
    Conversions() = default;
    Conversions(const Conversions&) = delete;
    Conversions& operator=(const Conversions&) = delete;
    ~Conversions() {
        // Each descriptor opened by get is closed once, when the thread's cache is destroyed at
        // thread exit.
        for (auto& [names, cd] : open_) iconv_close(cd);
    }
    // The conversion from → to in its initial state; nullptr when iconv does not know it.
    iconv_t get(const char* from, const char* to) {
        // The key holds copies of the names, so callers may pass temporary strings.
        const std::pair<std::string, std::string> names(from, to);
        auto it = open_.find(names);
        if (it == open_.end()) {
            // iconv_open takes the target first, the reverse of this method's parameters. A failed
            // open is not cached, so the next call for the same pair tries again.
            iconv_t cd = iconv_open(to, from);
            if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;  // NOLINT(performance-no-int-to-ptr): iconv_open's error value
            it = open_.emplace(names, cd).first;
        }
        // A cached descriptor may still hold the shift state a previous text left behind. The call
        // with null buffers resets it, so every text starts as if the descriptor were freshly
        // opened.
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        return it->second;
    }

private:
    // Keyed by the (from, to) names; this object owns the descriptors.
    std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

// Converts all in_size bytes in one iconv call. Returns false when either encoding is unknown,
// when the input holds an invalid or incomplete sequence, or when the output does not fit.
bool convert(const char* from, const char* to, const char* in, std::size_t in_size, std::string* out) {
    // One cache per thread, so a descriptor and its shift state are never used from two threads at
    // once, and no lock is needed.
    thread_local Conversions conversions;
    iconv_t cd = conversions.get(from, to);
    if (!cd) return false;
    // Four output bytes per input byte plus eight leave room for every pair used here: a character
    // of three UTF-8 bytes or two CP932 bytes becomes at most four bytes of UTF-16LE, and UTF-16LE
    // shrinks or keeps its size going the other way. For example, 3 input bytes get a 20-byte
    // buffer.
    out->assign(in_size * 4 + 8, '\0');
    char* src = const_cast<char*>(in);
    char* dst = out->data();
    std::size_t left = in_size, room = out->size();
    const std::size_t r = iconv(cd, &src, &left, &dst, &room);
    if (r == static_cast<std::size_t>(-1)) return false;
    // room is what iconv left unused, so this trims the buffer to the bytes written: from 20 with
    // 14 left, 6 remain.
    out->resize(out->size() - room);
    return true;
}

}  // namespace

// For code page 1252 this always succeeds: bytes 0x80–0x9F go through the table (0x85 becomes
// cp1252_high[5]), and every other byte widens unchanged, so 0x41 gives 0x0041.
bool multibyte_to_wide(std::uint32_t code_page, std::string_view text, std::u16string* out) {
    if (code_page == cp_acp) code_page = ansi_code_page();
    out->clear();
    if (code_page == 1252) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            out->push_back(c >= 0x80 && c < 0xA0 ? cp1252_high[c - 0x80] : char16_t(c));
        }
        return true;
    }
    const char* name = iconv_name(code_page);
    std::string bytes;
    // Other pages go to UTF-16LE through iconv. The result is false for a page without a name or
    // for bad input.
    if (!name || !convert(name, "UTF-16LE", text.data(), text.size(), &bytes)) return false;
    // Builds each unit from a little-endian pair, low byte first: 0x42 then 0x30 give 0x3042. The
    // i + 1 bound drops a lone trailing byte.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return true;
}

// For 1252 this never fails: a unit below 0x80 or from 0xA0 to 0xFF becomes the byte of the same
// value, a unit found in the table becomes 0x80 plus its index, and anything else, surrogates
// included, becomes '?'.
bool wide_to_multibyte(std::uint32_t code_page, std::u16string_view text, std::string* out) {
    if (code_page == cp_acp) code_page = ansi_code_page();
    out->clear();
    if (code_page == 1252) {
        for (char16_t c : text) {
            if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
                out->push_back(static_cast<char>(c));
                continue;
            }
            int found = -1;
            for (int i = 0; i < 32; ++i)
                if (cp1252_high[i] == c) found = i;
            // The unit equal to cp1252_high[3] becomes byte 0x83.
            out->push_back(found >= 0 ? static_cast<char>(0x80 + found) : '?');
        }
        return true;
    }
    const char* name = iconv_name(code_page);
    if (!name) return false;
    std::string bytes;
    // Serialises the text to UTF-16LE, low byte first, for iconv: 0x3042 becomes 0x42 then 0x30.
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    // A unit the target page cannot hold makes iconv fail, and the whole call then returns false.
    return convert("UTF-16LE", name, bytes.data(), bytes.size(), out);
}

// Found texts get a trailing CRLF, as system messages end. Inserts such as %1 in the text of code
// 317 are left as they are.
bool system_error_text(std::uint32_t code, std::string* out) {
    static const std::map<std::uint32_t, const char*> texts = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {21, "The device is not ready."},
        {31, "A device attached to the system is not functioning."},
        {32, "The process cannot access the file because it is being used by another process."},
        {50, "The request is not supported."},
        {86, "The specified network password is not correct."},
        {87, "The parameter is incorrect."},
        {122, "The data area passed to a system call is too small."},
        {126, "The specified module could not be found."},
        {127, "The specified procedure could not be found."},
        {183, "Cannot create a file when that file already exists."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1021, "Cannot create a stable subkey under a volatile parent key."},
        {1167, "The device is not connected."},
        {1168, "Element not found."},
        {1326, "The user name or password is incorrect."},
        {1327, "Account restrictions are preventing this user from signing in. For example: blank passwords "
               "aren't allowed, sign-in times are limited, or a policy restriction has been enforced."},
        {1330, "The password for this account has expired."},
        {1331, "This user can't sign in because this account is currently disabled."},
        {1813, "The specified resource type cannot be found in the image file."},
        {1907, "The user's password must be changed before signing in."},
        {1909, "The referenced account is currently locked out and may not be logged on to."},
    };
    auto it = texts.find(code);
    if (it == texts.end()) {
        // On a miss, out is left untouched and the last error says that no text exists for the
        // code; code 4, for example, gives false.
        set_last_error(error_mr_mid_not_found);
        return false;
    }
    *out = std::string(it->second) + "\r\n";
    return true;
}

namespace {
// One row per known NTSTATUS: the Windows error it maps to and its message text.
struct NtStatus {
    std::uint32_t dos;
    const char* text;
};
// Shared by ntstatus_text and rtl_ntstatus_to_dos_error, so a status has a text exactly when it
// has a mapping.
const std::map<std::uint32_t, NtStatus>& nt_statuses() {
    static const std::map<std::uint32_t, NtStatus> table = {
        {0x00000000, {0, "STATUS_SUCCESS"}},
        {0xC000000D, {87, "An invalid parameter was passed to a service or function."}},
        {0xC0000017, {8, "{Not Enough Quota}\r\nNot enough virtual memory or paging file quota is available to "
                         "complete the specified operation."}},
        {0xC0000022, {5, "{Access Denied}\r\nA process has requested access to an object, but has not been "
                         "granted those access rights."}},
        {0xC000006A, {86, "When trying to update a password, this return status indicates that the value "
                          "provided as the current password is not correct."}},
        {0xC000006D, {1326, "The attempted logon is invalid. This is either due to a bad username or "
                            "authentication information."}},
        {0xC000006E, {1327, "Indicates a referenced user name and authentication information are valid, but "
                            "some user account restriction has prevented successful authentication (such as "
                            "time-of-day restrictions)."}},
        {0xC0000071, {1330, "The user account's password has expired."}},
        {0xC0000072, {1331, "The referenced account is currently disabled and may not be logged on to."}},
        {0xC0000224, {1907, "The user's password must be changed before logging on the first time."}},
        {0xC0000234, {1909, "The user account has been automatically locked because too many invalid logon "
                            "attempts or password change attempts have been requested."}},
    };
    return table;
}
}  // namespace

// Unlike system_error_text, an unknown status returns false without setting the last error.
bool ntstatus_text(std::uint32_t status, std::string* out) {
    auto it = nt_statuses().find(status);
    if (it == nt_statuses().end()) return false;
    *out = std::string(it->second.text) + "\r\n";
    return true;
}

bool rtl_ntstatus_to_dos_error(std::uint32_t status, std::uint32_t* dos_error) {
    // Always returns true. An unknown status maps to error_mr_mid_not_found and a known one to its
    // row, so 0xC0000022 gives 5.
    auto it = nt_statuses().find(status);
    *dos_error = it == nt_statuses().end() ? error_mr_mid_not_found : it->second.dos;
    return true;
}

// Three outcomes: no message table for the driver gives false with error_mod_not_found; a table
// without the code gives true, error 0 and an empty out; a code in the table gives true with its
// text plus CRLF.
bool driver_file_message(std::string_view driver_path, std::uint32_t code, std::string* out, std::uint32_t* error) {
    out->clear();
    const auto* table = host::machine().find_message_file(driver_path);
    if (!table) {
        *error = error_mod_not_found;
        return false;
    }
    *error = 0;
    auto it = table->find(code);
    if (it != table->end()) *out = it->second + "\r\n";
    return true;
}

}  // namespace dvx::platform
