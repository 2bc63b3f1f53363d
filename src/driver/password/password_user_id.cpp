// Whether a password holds the pre-boot user id.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "driver/queries/generation.h"
#include "driver/queries/machine_queries.h"
#include "driver/password/password_rules.h"
#include "driver/queries/tag_queries.h"
#include "driver/queries/token_queries.h"

namespace dvx::driver {

namespace {

using UserId = std::array<char, user_id_size + 1>;

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// The edition name as the provider already learned it, else asked anew.
bool on_bastion() {
    const char* name = driver_state().platform_name;
    if (name[0] == '\0') name = get_platform_name();
    return same_text_ignoring_case(name, "Bastion");
}

// On "Bastion" the token holds the user id; false only when the driver cannot be reached.
bool user_id_from_token(UserId& out) {
    DeviceHandle device;
    if (!device.open()) {
        diag::log_line("Unable to detect whether user id is used as password because the security driver is not "
                       "installed.");
        diag::set_error_text_with_code(device.open_error(),
                                       "Unable to access the Security device driver. Please make sure that driver "
                                       "has been installed properly.");
        return false;
    }
    std::array<char, user_id_size> token_id{};
    if (get_user_id_by_token(device.get(), token_id.data())) std::copy(token_id.begin(), token_id.end(), out.begin());
    return true;
}

}  // namespace

bool password_contains_user_id(const char* password) {
    UserId user_id{};
    if (on_bastion()) {
        if (!user_id_from_token(user_id)) return false;
    } else {
        preboot_user_id(user_id);  // the newer driver's answer, else the key information's
    }
    user_id.back() = '\0';
    const std::string_view id(user_id.data());
    if (id.empty() || !password) return false;
    return std::string_view(password).find(id) != std::string_view::npos;
}

}  // namespace dvx::driver
