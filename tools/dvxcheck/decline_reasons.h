// The lines with which the provider's SetUsageScenario says why it offers no tile, and what each
// means to a support person: shared by the log explainer and the dry run.
#pragma once
#include <array>
#include <string_view>

namespace dvxcheck {

enum class Why { no_driver, unknown_platform, policy, no_stored_credential };
struct DeclineReason {
    std::string_view line;
    Why why;
};
inline constexpr std::array<DeclineReason, 7> decline_reasons = {{
    {"Security driver is unavailable.", Why::no_driver},
    {"Unknown platform. Default Credential Provider is used.", Why::unknown_platform},
    {"Unable to get the logon strategy. Fall back the the default logon", Why::policy},
    {"Manual logon. Fall back the the default logon", Why::policy},
    {"Machine policy: Disable single sign on.", Why::policy},
    {"Screen lock is disabled. Use the default unlock.", Why::policy},
    {"Uses the default lock screen.", Why::no_stored_credential},
}};

// The reason `text` gives, or null when it is not one of those lines.
inline const DeclineReason* decline_reason(std::string_view text) {
    for (const DeclineReason& r : decline_reasons)
        if (r.line == text) return &r;
    return nullptr;
}

}  // namespace dvxcheck
