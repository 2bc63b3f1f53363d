// The three field layouts of the tile (logon, unlock, change password): descriptors with their
// English labels, and the initial (state, interactive state) of every field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "module/com_interfaces.h"

namespace dvx::provider {

inline constexpr std::size_t logon_field_count = 18;
inline constexpr std::size_t unlock_field_count = 9;
inline constexpr std::size_t change_password_field_count = 9;
inline constexpr std::size_t max_field_count = 18;

struct FieldDescriptor {
    std::uint32_t id;
    com::CREDENTIAL_PROVIDER_FIELD_TYPE type;
    const char* label;  // English; translated each time it is handed out
};

struct FieldState {
    com::CREDENTIAL_PROVIDER_FIELD_STATE state;
    com::CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive;
};

// The layout of a scenario: 2 unlock, 3 change password, anything else logon.
std::span<const FieldDescriptor> field_descriptors(std::uint32_t cpus);
// The process-wide initial states of a scenario's layout (the logon table is changed by
// SetUsageScenario to set the initial focus).
std::span<FieldState> initial_field_states(std::uint32_t cpus);
void reset_field_states();

}  // namespace dvx::provider
