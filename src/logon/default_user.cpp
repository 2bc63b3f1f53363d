// The default user the tile offers: the Windows session's user when one is logged on, else
// the process-wide cache, else the registry value DefaultUser (in the pre-boot user's key on
// "Software", else in the provider key).
#include "logon/default_user.h"

#include <algorithm>
#include <vector>

#include "diag/log.h"
#include "driver/queries/edition.h"
#include "logon/logon_state.h"
#include "logon/user_id.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "sso/sso_store.h"
#include "util/byte_cursor.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

constexpr const char* value_default_user = "DefaultUser";

void empty(char16_t* buffer, std::uint32_t bytes) {
    if (buffer && bytes >= sizeof(char16_t)) buffer[0] = u'\0';
}

// Copies text with its terminator when it fits in `bytes`; else leaves the buffer empty.
bool copy_if_fits(std::u16string_view text, char16_t* buffer, std::uint32_t bytes) {
    empty(buffer, bytes);
    if (!buffer || (text.size() + 1) * sizeof(char16_t) > bytes) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return true;
}

std::string default_user_key() {
    return driver::current_edition() == driver::Edition::software ? per_user_key() : std::string(util::key_provider);
}

// DefaultUser as stored (UTF-16 with its terminator), bounded by the caller's buffer.
void read_default_user_value(char16_t* buffer, std::uint32_t bytes) {
    empty(buffer, bytes);
    if (!buffer || bytes < sizeof(char16_t)) return;
    const std::string key = default_user_key();
    std::vector<std::uint8_t> raw(bytes, 0);
    std::uint32_t size = bytes;
    const std::uint32_t result = util::reg_query_entry_value_size(platform::hkey_local_machine, key.c_str(),
                                                                  value_default_user, raw.data(), &size);
    if (result != platform::error_success) return;
    // The value is outside input: it need not be terminated nor of even length.
    const std::size_t chars = std::min<std::size_t>(std::min(size, bytes) / 2, bytes / sizeof(char16_t) - 1);
    util::ByteReader r(raw);
    std::size_t n = 0;
    for (; n < chars; ++n) {
        const std::uint16_t unit = r.le16();
        if (unit == 0) break;
        buffer[n] = static_cast<char16_t>(unit);
    }
    buffer[n] = u'\0';
}

void write_default_user_value(std::u16string_view text) {
    std::vector<std::uint8_t> raw((text.size() + 1) * sizeof(char16_t), 0);
    util::ByteWriter(raw).utf16le(text);
    const std::string key = default_user_key();
    const std::uint32_t result =
        util::reg_set_entry_value(platform::hkey_local_machine, key.c_str(), value_default_user, platform::reg_binary,
                                  raw.data(), static_cast<std::uint32_t>(raw.size()));
    if (result != platform::error_success)
        diag::log_error(result, "Unable to store the default user (HKLM\\%s\\%s).", key, value_default_user);
}

}  // namespace

void get_session_user(char16_t* user, std::uint32_t user_bytes, char16_t* domain, std::uint32_t domain_bytes) {
    empty(user, user_bytes);
    empty(domain, domain_bytes);
    std::u16string u, d;
    if (!platform::session_user(&u, &d)) return;
    copy_if_fits(u, user, user_bytes);
    copy_if_fits(d, domain, domain_bytes);
}

void get_default_user(char16_t* buffer, std::uint32_t bytes) {
    empty(buffer, bytes);
    std::u16string user, domain;
    if (!platform::session_user(&user, &domain)) user.clear();
    if (user.empty()) {
        const auto& cached = logon_state().default_user;
        if (!cached.empty()) {
            copy_if_fits(cached, buffer, bytes);
            diag::debug_line("Default user from cache memory: %S", buffer ? buffer : u"");
            return;
        }
        read_default_user_value(buffer, bytes);
        diag::debug_line("Default user from registry: %S", buffer ? buffer : u"");
        return;
    }
    const std::u16string name = equals_ignore_case(domain, computer_name_wide()) ? user : domain + u"\\" + user;
    copy_if_fits(name, buffer, bytes);
    diag::debug_line("Default user: %S", buffer ? buffer : u"");
}

void set_default_user(const char16_t* name) {
    const std::u16string_view text(name ? name : u"", wide_length(name));
    const UserId id = split_user_id(text);
    const std::u16string computer = computer_name_wide();
    diag::debug_line("(1) Set default user to: %S", text);
    diag::debug_line("Computer name: %S", computer);
    diag::debug_line("Domain name: %S", id.domain);
    if (equals_ignore_case(id.domain, computer)) {
        diag::debug_line("(2) Set default user to: %S", id.user);
        logon_state().default_user = id.user;
        write_default_user_value(id.user);
    } else {
        diag::debug_line("(3) Set default user to: %S", text);
        write_default_user_value(text);
    }
}

int is_local_user(const char16_t* domain) {
    const std::u16string_view d(domain ? domain : u"", wide_length(domain));
    return d.empty() || equals_ignore_case(d, computer_name_wide()) ? 1 : 0;
}

void reset_default_user_state() { util::secure_wipe(logon_state().default_user); }

namespace {
// The account store below keeps no default user of its own: it reads and sets this one.
[[maybe_unused]] const bool default_user_handed_down =
    (sso::set_default_user_access({&get_default_user, &set_default_user}), true);
}  // namespace

}  // namespace dvx::logon
