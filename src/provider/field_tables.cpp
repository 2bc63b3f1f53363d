/*
 * Holds the three fixed field layouts of the tile and, beside each, a writable process-wide copy
 * of its initial field states. field_descriptors and initial_field_states choose a table by usage
 * scenario and fall back to the logon table for any value other than unlock or change password, so
 * for the same scenario the two always have the same length. The state arrays are handed out as
 * writable spans. Changes made through them stay for later providers until reset_field_states
 * copies the constant initial tables back.
 */
#include "provider/field_tables.h"

#include <algorithm>
#include <array>

namespace dvx::provider {

namespace {

using namespace com;

// Each entry's id equals its position in the table, so an index passed to GetFieldDescriptorAt is
// also the field id. Entries 10 to 17 form a second set of fields, and logon_initial starts all of
// them hidden.
constexpr FieldDescriptor logon_fields[logon_field_count] = {
    {0, CPFT_TILE_IMAGE, "Image"},
    {1, CPFT_LARGE_TEXT, "Dorvanix"},
    {2, CPFT_LARGE_TEXT, "Single Sign On"},
    {3, CPFT_EDIT_TEXT, "User Name"},
    {4, CPFT_PASSWORD_TEXT, "Password"},
    {5, CPFT_SUBMIT_BUTTON, "Submit"},
    {6, CPFT_CHECKBOX, "RememberPassword"},
    {7, CPFT_SMALL_TEXT, "Logon as:"},
    {8, CPFT_COMBOBOX, "Combobox"},
    {9, CPFT_COMMAND_LINK, "CommandLink"},
    {10, CPFT_TILE_IMAGE, "Image"},
    {11, CPFT_LARGE_TEXT, "LargeText"},
    {12, CPFT_SMALL_TEXT, "SmallText"},
    {13, CPFT_EDIT_TEXT, "User Name"},
    {14, CPFT_PASSWORD_TEXT, "Windows password"},
    {15, CPFT_PASSWORD_TEXT, "New Windows password"},
    {16, CPFT_PASSWORD_TEXT, "Confirm new Windows password"},
    {17, CPFT_COMMAND_LINK, "LinkOptions"},
};

constexpr FieldDescriptor unlock_fields[unlock_field_count] = {
    {0, CPFT_TILE_IMAGE, "Image"},
    {1, CPFT_LARGE_TEXT, "LargeText"},
    {2, CPFT_SMALL_TEXT, "SmallText"},
    {3, CPFT_SMALL_TEXT, "Please provide your Windows user name and password"},
    {4, CPFT_PASSWORD_TEXT, "Enter your Dorvanix\xAE password"},
    {5, CPFT_SMALL_TEXT, "Please click on the arrow to unlock"},
    {6, CPFT_EDIT_TEXT, "User Name"},
    {7, CPFT_PASSWORD_TEXT, "Enter your Windows password"},
    {8, CPFT_SUBMIT_BUTTON, "Submit"},
};

constexpr FieldDescriptor change_password_fields[change_password_field_count] = {
    {0, CPFT_TILE_IMAGE, "Image"},
    {1, CPFT_LARGE_TEXT, "LargeText"},
    {2, CPFT_SMALL_TEXT, "SmallText"},
    {3, CPFT_EDIT_TEXT, "User Name"},
    {4, CPFT_PASSWORD_TEXT, "Windows password"},
    {5, CPFT_PASSWORD_TEXT, "New Windows password"},
    {6, CPFT_PASSWORD_TEXT, "Confirm new Windows password"},
    {7, CPFT_SUBMIT_BUTTON, "Submit"},
    {8, CPFT_COMMAND_LINK, "LinkOptions"},
};

// Named (state, interactive state) pairs keep the tables below readable; only selected_focused and
// one inline pair carry a focus.
constexpr FieldState hidden{CPFS_HIDDEN, CPFIS_NONE};
constexpr FieldState selected{CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE};
constexpr FieldState selected_focused{CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_FOCUSED};
constexpr FieldState deselected{CPFS_DISPLAY_IN_DESELECTED_TILE, CPFIS_NONE};
constexpr FieldState both{CPFS_DISPLAY_IN_BOTH, CPFIS_NONE};

// Position k holds the initial state of logon_fields[k]. Entry 14 is hidden yet marked focused; it
// is written inline because no named pair has that combination.
constexpr std::array<FieldState, logon_field_count> logon_initial = {
    both,     deselected, both,   selected, selected_focused, selected, selected, selected, selected,
    selected, hidden,     hidden, hidden,   hidden,           {CPFS_HIDDEN, CPFIS_FOCUSED}, hidden, hidden, hidden};
constexpr std::array<FieldState, unlock_field_count> unlock_initial = {
    both, both, deselected, hidden, selected_focused, selected, hidden, hidden, selected};
constexpr std::array<FieldState, change_password_field_count> change_password_initial = {
    both, both, selected, selected, selected_focused, selected, selected, selected, selected};

// These are the writable copies that initial_field_states hands out. An edit made through a
// returned span changes what every later caller sees until reset_field_states runs.
std::array<FieldState, logon_field_count> g_logon = logon_initial;
std::array<FieldState, unlock_field_count> g_unlock = unlock_initial;
std::array<FieldState, change_password_field_count> g_change_password = change_password_initial;

}  // namespace

// Any scenario other than unlock or change password, including credential prompt and PLAP, gets
// the 18-field logon layout.
std::span<const FieldDescriptor> field_descriptors(std::uint32_t cpus) {
    if (cpus == CPUS_UNLOCK_WORKSTATION) return unlock_fields;
    if (cpus == CPUS_CHANGE_PASSWORD) return change_password_fields;
    return logon_fields;
}

std::span<FieldState> initial_field_states(std::uint32_t cpus) {
    if (cpus == CPUS_UNLOCK_WORKSTATION) return g_unlock;
    if (cpus == CPUS_CHANGE_PASSWORD) return g_change_password;
    return g_logon;
}

// Restores all three tables at once, whichever scenario changed them.
void reset_field_states() {
    g_logon = logon_initial;
    g_unlock = unlock_initial;
    g_change_password = change_password_initial;
}

}  // namespace dvx::provider
