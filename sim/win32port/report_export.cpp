// DvxSimPolicies and DvxSimRemember (report_export.h): cpsim's machine report, run by the
// product's code in the module, against the simulators DvxSimControl set up.
#include "win32port/report_export.h"

#include <cstring>
#include <string>

#include "machine_report.h"
#include "platform/secure_wipe.h"

namespace {

constexpr std::uint32_t error_invalid_parameter = 87;

// Copies text into out (size bytes) when it fits with its terminator; "" there otherwise.
void write_text(const std::string& text, char* out, std::uint32_t size) {
    if (!out || size == 0) return;
    if (text.size() < size) std::memcpy(out, text.c_str(), text.size() + 1);
    else out[0] = '\0';
}

}  // namespace

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimPolicies(const char* accounts_place, char* text,
                                                               std::uint32_t size) noexcept {
    try {
        const std::string report = cpsim::policies_and_accounts_text(accounts_place ? accounts_place : "");
        write_text(report, text, size);
        return static_cast<std::uint32_t>(report.size() + 1);
    } catch (...) {
        if (text && size) text[0] = '\0';
        return 0;
    }
}

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimRemember(const char* name, const char* password, char* error,
                                                               std::uint32_t size) noexcept {
    if (error && size) error[0] = '\0';
    if (!name || !*name || !password) return error_invalid_parameter;
    std::string clear;
    try {
        clear = password;
        std::string why;
        const bool ok = cpsim::store_remembered_account(name, clear, &why);
        dvx::platform::secure_wipe(clear.data(), clear.size());
        if (ok) return 0;
        write_text(why, error, size);
        return 1;
    } catch (...) {
        dvx::platform::secure_wipe(clear.data(), clear.size());
        write_text("the module ran out of memory", error, size);
        return 1;
    }
}
