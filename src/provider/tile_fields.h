// The tile's field strings and edit marks, read and written by the tile, its serialization and
// its result handling. Each tile owns its own set and every function below takes the set it
// works on: two tiles alive at once (two providers of the logon screen) never read or write each
// other's strings. Every string is wiped over its whole length before it is replaced or dropped,
// whatever its length.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvx::provider {

inline constexpr std::size_t tile_field_count = 18;

// Field ids of the logon layout (the unlock and change-password layouts reuse 0 to 8).
enum TileField : std::uint32_t {
    field_image = 0,
    field_title = 1,
    field_subtitle = 2,
    field_user = 3,
    field_password = 4,
    field_submit = 5,
    field_remember = 6,
    field_logon_as = 7,
    field_accounts = 8,
    field_domain_link = 9,
    field_change_image = 10,
    field_change_title = 11,
    field_change_subtitle = 12,
    field_change_user = 13,
    field_old_password = 14,
    field_new_password = 15,
    field_confirm_password = 16,
    field_options_link = 17,
};

// Edit marks: untouched, typed by the user, filled by the tile and waiting for the echo, accepted.
enum EditMark : std::uint32_t { mark_untouched = 0, mark_typed = 1, mark_filled = 2, mark_accepted = 3 };

struct TileFields {
    std::array<std::u16string, tile_field_count> strings;
    std::array<std::uint32_t, tile_field_count> edit_marks{};
};

// A new tile's set joins the sets alive; a released tile's set is wiped and leaves them, so
// releasing one tile never touches the strings another tile shows.
void attach_tile_fields(TileFields& fields);
void detach_tile_fields(TileFields& fields);

// The field string (never null; "" for ids past the table).
const char16_t* field_string(const TileFields& fields, std::uint32_t id);
void set_field_string(TileFields& fields, std::uint32_t id, std::u16string_view text);
void wipe_field_string(TileFields& fields, std::uint32_t id);
std::uint32_t& edit_mark(TileFields& fields, std::uint32_t id);

// Wipes every field string of every set alive and zeroes their marks (module unload, tests).
void reset_tile_fields();

}  // namespace dvx::provider
