// The account table: filled from a blob (newest first), rebuilt into a blob when an account is
// added or replaced, and the default account chosen from it.
#include <cstring>
#include <span>
#include <string>

#include "diag/log.h"
#include "driver/queries/machine_queries.h"
#include "platform/process.h"
#include "platform/text.h"
#include "sso/sso_blob.h"
#include "sso/sso_platform.h"
#include "sso/sso_state.h"
#include "sso/sso_store.h"
#include "util/wipe.h"

namespace dvx::sso {

namespace {

constexpr std::uint32_t default_user_bytes = 1024;

// Bubble sort by last use, newest first: neighbours swap while the earlier one is older, so
// equal times keep their order.
void sort_newest_first(std::vector<sso_account>& table) {
    for (std::size_t pass = 0; pass + 1 < table.size(); ++pass) {
        bool swapped = false;
        for (std::size_t i = 0; i + 1 < table.size() - pass; ++i) {
            if (table[i].last_use() < table[i + 1].last_use()) {
                table[i].swap(table[i + 1]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

// Walks the records into the table. False for a blob that breaks the layout; the caller then
// clears the table.
bool fill_table(std::span<const std::uint8_t> blob) {
    auto& table = sso_state().table;
    std::uint32_t offset = sso_header_size;
    while (table.size() < sso_max_accounts) {
        SsoRecord r;
        const SsoStep step = read_sso_record(blob, offset, &r);
        if (step == SsoStep::end) return true;
        if (step == SsoStep::invalid) {
            // Whose record broke the blob, when its user id could still be read.
            if (r.user_id.bytes != 0) diag::log_line("User id: %S", decode_sso_field(blob, r.user_id));
            return false;
        }
        sso_account& entry = table.emplace_back();
        entry.user_id = decode_sso_field(blob, r.user_id);
        diag::log_line("User id: %S", entry.user_id);
        entry.password = decode_sso_field(blob, r.password);
        entry.domain = decode_sso_field(blob, r.domain);
        entry.last_use_low = r.last_use_low;
        entry.last_use_high = r.last_use_high;
        offset += r.size;
    }
    return true;
}

// The name the default user takes for an entry: "domain\user" for a foreign domain, else the
// bare user id.
DefaultUserAccess g_default_user{};

std::u16string default_user_name(const sso_account& entry) {
    const std::u16string computer = computer_name_wide();
    if (entry.domain.empty() || names_equal(entry.domain, computer)) return entry.user_id;
    return make_account_name(entry.user_id, entry.domain);
}

void choose_default(const char16_t* default_name, std::uint32_t* index) {
    const auto& table = sso_state().table;
    if (index == nullptr || table.empty()) return;
    if (default_name != nullptr) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (names_equal(make_account_name(table[i].user_id, table[i].domain), default_name)) {
                *index = static_cast<std::uint32_t>(i + 1);
            }
        }
    }
    // On the token editions the newest account stands in when the default user is not stored.
    if (*index == 0 && is_token_platform(driver::get_platform_name())) *index = 1;
    if (*index != 0 && g_default_user.set) g_default_user.set(default_user_name(table[*index - 1]).c_str());
}

bool same_account(const sso_account& entry, std::u16string_view user_id, std::u16string_view domain,
                  std::u16string_view computer) {
    if (!names_equal(entry.user_id, user_id)) return false;
    const bool entry_local = entry.domain.empty() || names_equal(entry.domain, computer);
    const bool new_local = domain.empty() || names_equal(domain, computer);
    return entry_local && new_local ? true : names_equal(entry.domain, domain);
}

std::u16string_view text_or_empty(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

}  // namespace

std::u16string computer_name_wide() {
    std::u16string name;
    if (!platform::multibyte_to_wide(platform::cp_acp, platform::computer_name(), &name)) name.clear();
    return name;
}

int parse_sso_blob(const std::uint8_t* blob, std::uint32_t size, const char16_t* default_name,
                   std::uint32_t* index) {
    diag::log_line("Read Credential provider data.");
    if (index) *index = 0;
    clear_sso_table();
    if (blob == nullptr) return 0;
    const std::span<const std::uint8_t> bytes(blob, size);
    bool first_byte_bad = false;
    switch (check_sso_header(bytes, &first_byte_bad)) {
        case SsoHeader::valid: break;
        case SsoHeader::empty: diag::log_line("This is an empty SSO data"); return 0;
        case SsoHeader::not_sso:
            if (!first_byte_bad) diag::log_error(0, "This is not a valid SSO data.");
            return 0;
        case SsoHeader::bad_version: return 0;
    }
    if (!fill_table(bytes)) {
        clear_sso_table();  // an invalid blob never reaches the table
        return 0;
    }
    sort_newest_first(sso_state().table);
    choose_default(default_name, index);
    diag::log_line("Number of data: %d", static_cast<int>(sso_state().table.size()));
    diag::log_line("-- End of Read Credential provider data.");
    return 1;
}

int update_gina_data(std::uint8_t* blob, std::uint32_t size, const char16_t* user_id, const char16_t* password,
                     const char16_t* domain, std::uint32_t last_use_low, std::uint32_t last_use_high) {
    if (blob == nullptr) return 1;
    const std::u16string computer = computer_name_wide();
    const std::u16string_view new_user = text_or_empty(user_id);
    const std::u16string_view new_password = text_or_empty(password);
    std::u16string_view new_domain = text_or_empty(domain);
    if (names_equal(new_domain, computer)) new_domain = {};

    parse_sso_blob(blob, size, nullptr, nullptr);
    util::secure_wipe(blob, size);
    std::uint32_t offset = 0;

    bool add_new = !new_user.empty();
    if (!add_new) {
        diag::log_error(0, "Unable to add new SSO data. User id is empty. Domain: %S", text_or_empty(domain));
    } else if (new_user.size() > sso_max_field_chars || new_password.size() > sso_max_field_chars ||
               new_domain.size() > sso_max_field_chars) {
        diag::log_error(0, "Unable to add new SSO data. User id, password or domain is too long. User id length: %lu",
                        static_cast<std::uint32_t>(new_user.size()));
        add_new = false;
    }
    // Kept accounts go in newest first, each against a capacity that leaves room for the new
    // account. When the blob or the table would overflow, the least recently used accounts are
    // dropped, so the account just used is always stored and still read back within the
    // table's limit of 100.
    const std::uint32_t room_for_new = add_new ? sso_record_size(new_user, new_password, new_domain) : 0;
    const std::uint32_t capacity = size > room_for_new ? size - room_for_new : 0;
    const std::size_t max_kept = add_new ? sso_max_accounts - 1 : sso_max_accounts;
    std::size_t kept = 0, dropped = 0;
    for (sso_account& entry : sso_state().table) {
        if (same_account(entry, new_user, new_domain, computer)) continue;
        if (names_equal(entry.domain, computer)) util::secure_wipe(entry.domain);
        if (dropped == 0 && kept < max_kept &&
            append_sso_record(entry.user_id, entry.password, entry.domain, entry.last_use_low, entry.last_use_high,
                              blob, &offset, capacity)) {
            ++kept;
        } else {
            ++dropped;
        }
    }
    if (dropped != 0) {
        diag::log_line("SSO data is full: %lu least recently used account(s) dropped.",
                       static_cast<std::uint32_t>(dropped));
    }

    if (add_new) {
        diag::log_line("update_gina_data(%S, xxxxx, %S)", new_user, text_or_empty(domain));
        if (!append_sso_record(new_user, new_password, new_domain, last_use_low, last_use_high, blob, &offset, size)) {
            diag::log_error(0, "Unable to add new SSO data. Not enough space (%lu Bytes).", size);
        }
    }
    parse_sso_blob(blob, size, nullptr, nullptr);
    return 1;
}

void set_default_user_access(DefaultUserAccess access) { g_default_user = access; }

int select_default_sso_account(std::uint32_t* index) {
    std::uint8_t data[sso_blob_size] = {};
    load_sso_data(data, sizeof data);
    char16_t name[default_user_bytes / sizeof(char16_t)] = {};
    if (g_default_user.get) g_default_user.get(name, default_user_bytes);
    name[std::size(name) - 1] = u'\0';
    const int result = parse_sso_blob(data, sizeof data, name, index);
    util::secure_wipe(data, sizeof data);
    return result;
}

}  // namespace dvx::sso
