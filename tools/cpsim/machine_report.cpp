// The report reads the machine through the product's own code: the policies and the remembered
// accounts as the provider sees them, and an account stored as a logon stores it. The host's
// cpsim links this into itself and runs it as a tool of its own (demo_machine.cpp); cpsim.exe's
// product lives in the test-only module, which runs it behind its report exports
// (sim/win32port/report_export.cpp).
#include "machine_report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "logon/logon_policy.h"
#include "logon/user_id.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "sso/sso_store.h"
#include "util/wipe.h"

namespace cpsim {

namespace {

const char* strategy_text(std::uint32_t s) {
    switch (s) {
        case 1: return "manual logon";
        case 2: return "logon using a stored credential";
        case 3: return "certificate logon";
        case 4: return "certificate, then credentials";
        default: return "unknown";
    }
}

std::string narrow(const char16_t* w) {
    std::string s;
    dvx::platform::wide_to_multibyte(65001, w ? std::u16string_view(w) : std::u16string_view(), &s);
    return s;
}

std::u16string widen(const std::string& s) {
    std::u16string w;
    dvx::platform::multibyte_to_wide(65001, s, &w);
    return w;
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void append(std::string* out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) out->append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}

}  // namespace

std::string policies_and_accounts_text(const std::string& accounts_place) {
    std::string out;
    std::uint32_t strategy = 0, password = 0, biometric = 0;
    const bool have_strategy = dvx::logon::get_logon_strategy(&strategy) != 0;
    dvx::logon::get_authentication_factors(&password, &biometric);
    append(&out, "Policies of this machine:\n");
    append(&out, "  logon strategy:               %s\n", have_strategy ? strategy_text(strategy) : "cannot be read");
    append(&out, "  single sign-on:               %s\n", dvx::logon::sso_disabled() ? "disabled" : "enabled");
    append(&out, "  screen lock:                  %s\n", dvx::logon::screen_lock_disabled() ? "disabled" : "enabled");
    append(&out, "  authentication factors:       %s%s%s%s\n", password ? "password" : "",
           password && biometric ? " and " : "", biometric ? "fingerprint" : "", password || biometric ? "" : "none");
    append(&out, "  password synchronization:     %s\n",
           dvx::logon::password_sync_required() ? "required" : "not required");

    std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
    std::uint32_t index = 0;
    const bool loaded = dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size) == 0 &&
                        dvx::sso::parse_sso_blob(blob.data(), dvx::sso::sso_blob_size, nullptr, &index);
    // Names only: the blob holds passwords and is wiped before it goes.
    dvx::util::secure_wipe(blob.data(), blob.size());
    append(&out, "  authentication after log-off: %s\n",
           dvx::logon::authentication_after_logoff() ? "required" : "not required");
    const std::uint32_t n = loaded ? dvx::sso::sso_account_count() : 0;
    const std::string place = accounts_place.empty() ? "" : " (" + accounts_place + ")";
    append(&out, "Remembered accounts%s: %s\n", place.c_str(), n ? "" : "none");
    for (std::uint32_t i = 0; i < n; ++i)
        out += "  " + narrow(dvx::sso::sso_account_name(static_cast<int>(i))) + "\n";
    return out;
}

bool store_remembered_account(const std::string& name, const std::string& password, std::string* error) {
    const dvx::logon::UserId id = dvx::logon::split_user_id(widen(name));
    std::u16string wide_password = widen(password);
    std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
    // A store that does not exist yet loads as an empty blob.
    dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size);
    const std::uint64_t t = dvx::platform::system_time_as_filetime();
    dvx::sso::update_gina_data(blob.data(), dvx::sso::sso_blob_size, id.user.c_str(), wide_password.c_str(),
                               id.domain.c_str(), static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32));
    const std::uint32_t rc = dvx::sso::save_sso_data(blob.data(), dvx::sso::sso_blob_size);
    dvx::util::secure_wipe(blob.data(), blob.size());
    dvx::util::secure_wipe(wide_password);
    if (rc != 0) *error = "the account could not be stored (code " + std::to_string(rc) + "); see the log";
    return rc == 0;
}

}  // namespace cpsim
