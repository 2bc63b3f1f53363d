// The store's process-wide state, the account entries' wiping and the account names.
#include "sso/sso_state.h"

#include "util/wipe.h"

namespace dvx::sso {

namespace {

// Only ASCII A to Z are folded; every other character must match exactly.
char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

sso_account::sso_account(sso_account&& other) noexcept { swap(other); }

sso_account& sso_account::operator=(sso_account&& other) noexcept {
    // The old contents go to `other`, which wipes them when it is destroyed.
    swap(other);
    return *this;
}

// Each string is wiped before its buffer is released.
sso_account::~sso_account() {
    util::secure_wipe(password);
    util::secure_wipe(user_id);
    util::secure_wipe(domain);
}

void sso_account::swap(sso_account& other) noexcept {
    user_id.swap(other.user_id);
    password.swap(other.password);
    domain.swap(other.domain);
    std::swap(last_use_low, other.last_use_low);
    std::swap(last_use_high, other.last_use_high);
}

SsoState& sso_state() {
    static SsoState state;
    return state;
}

void clear_sso_table() {
    auto& table = sso_state().table;
    // Destroying each entry runs its destructor, which wipes its strings.
    table.clear();
    table.reserve(sso_max_accounts);  // the table never reallocates while it holds passwords
}

std::u16string make_account_name(std::u16string_view user_id, std::u16string_view domain) {
    std::u16string name;
    // One reservation of the final length, so appending never reallocates; domain "CORP" and user
    // "ann" give "CORP\ann", 8 characters.
    name.reserve(domain.size() + 1 + user_id.size());
    if (!domain.empty()) {
        name.append(domain);
        name.push_back(u'\\');
    }
    name.append(user_id);
    return name;
}

bool names_equal(std::u16string_view a, std::u16string_view b) {
    // Sizes differ means unequal at once: "Ann" and "ANN" match, "Ann" and "Anne" do not.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

void clear_sso_cache() {
    auto& st = sso_state();
    // The whole array is wiped whether or not cache_valid was set.
    util::secure_wipe(st.cache.data(), st.cache.size());
    st.cache_valid = false;
}

void clear_sso_state() {
    clear_sso_table();
    clear_sso_cache();
    // The shared buffer may still hold the last account name handed out.
    util::secure_wipe(sso_state().name);
}

std::uint32_t sso_account_count() { return static_cast<std::uint32_t>(sso_state().table.size()); }

const char16_t* sso_account_name(int i) {
    auto& st = sso_state();
    const sso_account* entry = sso_account_at(i);
    // Each call overwrites st.name, so the pointer returned is only good until the next call or
    // clear_sso_state; an index out of range yields "".
    st.name = entry ? make_account_name(entry->user_id, entry->domain) : std::u16string();
    return st.name.c_str();
}

const sso_account* sso_account_at(int i) {
    const auto& table = sso_state().table;
    // A negative or past-the-end index gives nullptr.
    if (i < 0 || static_cast<std::size_t>(i) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(i)];
}

}  // namespace dvx::sso
