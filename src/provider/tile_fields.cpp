#include "provider/tile_fields.h"

#include <algorithm>
#include <vector>

#include "util/wipe.h"

namespace dvx::provider {

namespace {

// Drops a string's buffer after wiping it: the replacement is written into fresh memory.
void drop(std::u16string& s) {
    util::secure_wipe(s);
    std::u16string().swap(s);
}

void wipe(TileFields& fields) {
    for (auto& s : fields.strings) drop(s);
    fields.edit_marks.fill(0);
}

// The sets of the tiles alive, oldest first: only for wiping them all at once.
std::vector<TileFields*>& live_sets() {
    static std::vector<TileFields*> sets;
    return sets;
}

}  // namespace

void attach_tile_fields(TileFields& fields) { live_sets().push_back(&fields); }

void detach_tile_fields(TileFields& fields) {
    wipe(fields);
    auto& sets = live_sets();
    sets.erase(std::remove(sets.begin(), sets.end(), &fields), sets.end());
}

const char16_t* field_string(const TileFields& fields, std::uint32_t id) {
    if (id >= tile_field_count) return u"";
    return fields.strings[id].c_str();
}

void set_field_string(TileFields& fields, std::uint32_t id, std::u16string_view text) {
    if (id >= tile_field_count) return;
    std::u16string& s = fields.strings[id];
    if (text.data() >= s.data() && text.data() <= s.data() + s.size()) {
        std::u16string copy(text);  // the text is this very field
        drop(s);
        s.assign(copy);
        util::secure_wipe(copy);
        return;
    }
    drop(s);
    s.assign(text);
}

void wipe_field_string(TileFields& fields, std::uint32_t id) {
    if (id < tile_field_count) drop(fields.strings[id]);
}

std::uint32_t& edit_mark(TileFields& fields, std::uint32_t id) {
    static std::uint32_t ignored = 0;
    if (id >= tile_field_count) return ignored = 0;
    return fields.edit_marks[id];
}

void reset_tile_fields() {
    for (TileFields* fields : live_sets()) wipe(*fields);
}

}  // namespace dvx::provider
