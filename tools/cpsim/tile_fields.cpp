/*
 * Keeps the tile's fields as the logon interface sees them. read_descriptors builds the layout
 * from the provider and replaces any earlier one. read_values then fills in each field's state,
 * text, checkbox, combobox items and submit arrow from a tile, so the layout has to be read first.
 * find and find_item turn a script's words into a field or an item, focus and set_text carry a
 * person's input into them, and render and layout turn the list into text. Password text is never
 * stored: set_text keeps only its length and wipes the wide copy.
 */
#include "tile_fields.h"

#include <cctype>
#include <cstdio>

#include "lsa/account_database.h"
#include "lsa/secret_wipe.h"
#include "module_output.h"
#include "options.h"
#include "platform/com_memory.h"
#include "provider_module.h"

namespace cpsim {

using namespace dvx::com;
namespace lsa = dvx::sim::lsa;

namespace {

// Folds case byte by byte, passing each byte through unsigned char so bytes above 127 never reach
// tolower as negative values; find and find_item compare through it so case does not count.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The names are indexed by the field type's value; anything outside 0..9 prints as "?" rather than
// reading past the table.
const char* field_type_name(CREDENTIAL_PROVIDER_FIELD_TYPE t) {
    static const char* const names[] = {"invalid",  "large text", "small text", "command link", "edit",
                                        "password", "tile image", "checkbox",   "combobox",     "submit"};
    return t >= 0 && t <= 9 ? names[t] : "?";
}

}  // namespace

bool Field::find_item(const std::string& item, DWORD* index) const {
    for (std::size_t k = 0; k < items.size(); ++k)
        if (lower(items[k]) == lower(item)) {
            *index = static_cast<DWORD>(k);
            return true;
        }
    // A text match is tried before a number, so an item whose text is "2" is found by its text
    // even if another item has index 2. A number must also be below the item count, so "5" with
    // three items fails.
    std::uint64_t number = 0;
    if (!parse_number(item, 0xFFFF, &number) || number >= items.size()) return false;
    *index = static_cast<DWORD>(number);
    return true;
}

void TileFields::read_descriptors(ICredentialProvider* provider) {
    // The ModuleCall is held for the whole function, so it spans every call into the provider.
    ModuleCall call;
    // Clearing first makes a second call replace the layout instead of adding to it; each new
    // field keeps Field's defaults (hidden, no text) until read_values.
    fields_.clear();
    DWORD count = 0;
    // The result of this call is not checked: if count stays 0, the layout stays empty.
    provider->GetFieldDescriptorCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
        // A descriptor that cannot be fetched is skipped, so positions in fields_ need not match
        // field ids; lookups therefore go by id.
        if (provider->GetFieldDescriptorAt(i, &d) != S_OK || !d) continue;
        Field f;
        f.id = d->dwFieldID;
        f.type = d->cpft;
        // The label is turned into a std::string before the descriptor block is freed.
        f.label = take_string(d->pszLabel);
        dvx::platform::task_mem_free(d);
        fields_.push_back(std::move(f));
    }
}

void TileFields::read_values(ICredentialProviderCredential* tile) {
    ModuleCall call;
    for (auto& f : fields_) {
        tile->GetFieldState(f.id, &f.state, &f.interactive);
        PWSTR text = nullptr;
        switch (f.type) {
            case CPFT_LARGE_TEXT:
            case CPFT_SMALL_TEXT:
            case CPFT_COMMAND_LINK:
            case CPFT_EDIT_TEXT:
            case CPFT_PASSWORD_TEXT:
                // The text goes through set_text, so a password field keeps only its length;
                // take_string is told whether the field is secret.
                if (tile->GetStringValue(f.id, &text) == S_OK && text) {
                    set_text(f, text);
                    take_string(text, f.is_secret());
                }
                break;
            case CPFT_CHECKBOX: {
                BOOL checked = 0;
                if (tile->GetCheckboxValue(f.id, &checked, &text) == S_OK) {
                    f.checked = checked != 0;
                    // A checkbox's own text replaces the label the descriptor gave.
                    if (text) f.label = take_string(text);
                }
                break;
            }
            case CPFT_COMBOBOX: {
                DWORD n = 0, selected = 0;
                if (tile->GetComboBoxValueCount(f.id, &n, &selected) == S_OK) {
                    f.selected = selected;
                    for (DWORD k = 0; k < n; ++k) {
                        PWSTR item = nullptr;
                        // An item that cannot be read is kept as "" so positions still match the
                        // tile's indexes: a failed item 1 of three leaves items 0 and 2 in their
                        // places.
                        f.items.push_back(tile->GetComboBoxValueAt(f.id, k, &item) == S_OK ? take_string(item) : "");
                    }
                }
                break;
            }
            case CPFT_SUBMIT_BUTTON: {
                DWORD beside = 0;
                if (tile->GetSubmitButtonValue(f.id, &beside) == S_OK) {
                    // submit_beside holds the id of the field the arrow sits next to; render looks
                    // that id up.
                    f.has_submit = true;
                    f.submit_beside = beside;
                }
                break;
            }
            default: break;
        }
    }
}

// Searches every field, hidden or not, unlike find.
Field* TileFields::field(DWORD id) {
    for (auto& f : fields_)
        if (f.id == id) return &f;
    return nullptr;
}

// For a password typed as "abc", secret_length becomes 3 and the wide copy is wiped; f.text is not
// touched.
void TileFields::set_text(Field& f, PCWSTR text) {
    std::u16string wide = text ? std::u16string(text) : std::u16string();
    if (f.is_secret()) {
        f.secret_length = wide.size();
        lsa::wipe(wide);
    } else {
        f.text = lsa::to_utf8(wide);
    }
}

void TileFields::focus(Field& f) {
    // Only fields marked focused are reset, so read-only and disabled states survive the move of
    // focus.
    for (auto& other : fields_)
        if (other.interactive == CPFIS_FOCUSED) other.interactive = CPFIS_NONE;
    f.interactive = CPFIS_FOCUSED;
}

Field* TileFields::find(const std::string& name, std::string* error) {
    std::uint64_t id = 0;
    // A name that parses as a number is only ever taken as an id, so a field labelled "3" cannot
    // be found by its label.
    if (parse_number(name, 0xFFFF, &id)) {
        for (auto& f : fields_)
            if (f.id == id) {
                if (f.visible()) return &f;
                *error = "field " + name + " is not shown on the tile";
                return nullptr;
            }
        *error = "the tile has no field " + name;
        return nullptr;
    }
    std::vector<Field*> exact, prefix;
    const std::string wanted = lower(name);
    for (auto& f : fields_) {
        if (!f.visible()) continue;
        // A link or small text is matched by the text it shows as well as by its label.
        const std::string shown_name = lower(f.type == CPFT_COMMAND_LINK || f.type == CPFT_SMALL_TEXT ? f.text : f.label);
        const std::string label = lower(f.label);
        // With labels "Password" and "Password again", the name "password" matches the first
        // exactly and wins; "pass" matches both only as a prefix and fails as ambiguous.
        if (label == wanted || shown_name == wanted) exact.push_back(&f);
        else if (label.rfind(wanted, 0) == 0 || shown_name.rfind(wanted, 0) == 0) prefix.push_back(&f);
    }
    // Prefix matches count only when there is no exact match.
    const auto& found = exact.empty() ? prefix : exact;
    if (found.size() == 1) return found.front();
    std::string shown;
    // The error lists the visible fields a script could name, leaving out the picture and the
    // submit arrow.
    for (auto& f : fields_)
        if (f.visible() && f.type != CPFT_TILE_IMAGE && f.type != CPFT_SUBMIT_BUTTON) shown += (shown.empty() ? "" : ", ") + std::to_string(f.id) + " '" + f.label + "'";
    *error = (found.empty() ? "no field " : "more than one field matches ") + quoted(name) + " (shown: " + shown + ")";
    return nullptr;
}

std::string TileFields::render(const char* scenario, const std::string& status) const {
    std::string out = std::string("  +-- Dorvanix tile (") + scenario + ")\n";
    // Each visible field gets one line. A submit button gets no line of its own and instead adds "
    // [->]" to the field it sits beside.
    for (const auto& f : fields_) {
        if (!f.visible()) continue;
        std::string line;
        switch (f.type) {
            case CPFT_TILE_IMAGE: line = "[tile picture]"; break;
            case CPFT_LARGE_TEXT: line = f.text.empty() ? f.label : f.text; break;
            case CPFT_SMALL_TEXT: line = f.text; break;
            case CPFT_COMMAND_LINK: line = "> " + (f.text.empty() ? f.label : f.text) + "  (link)"; break;
            case CPFT_EDIT_TEXT: line = f.label + ": [" + f.text + "]"; break;
            case CPFT_PASSWORD_TEXT: line = f.label + ": [" + std::string(f.secret_length, '*') + "]"; break;
            case CPFT_CHECKBOX: line = std::string("[") + (f.checked ? "x" : " ") + "] " + f.label; break;
            case CPFT_COMBOBOX: {
                // A selection past the end shows as empty rather than indexing out of range.
                line = f.label + ": [" + (f.selected < f.items.size() ? f.items[f.selected] : "") + " v]";
                for (std::size_t k = 0; k < f.items.size(); ++k)
                    line += (k ? ", " : "  items: ") + std::to_string(k) + " " + f.items[k];
                break;
            }
            case CPFT_SUBMIT_BUTTON: continue;  // drawn beside its field
            default: line = f.label; break;
        }
        // Every field is scanned for each line, so the arrow shows only while the button is
        // visible and has reported where it sits.
        for (const auto& s : fields_)
            if (s.type == CPFT_SUBMIT_BUTTON && s.visible() && s.has_submit && s.submit_beside == f.id) line += " [->]";
        if (f.interactive == CPFIS_FOCUSED) line += "   <- focus";
        if (f.interactive == CPFIS_READONLY) line += "   (read-only)";
        if (f.interactive == CPFIS_DISABLED) line += "   (disabled)";
        char id[16];
        // %2u pads ids below 10 to two characters; a larger id widens its line.
        std::snprintf(id, sizeof id, "%2u", static_cast<unsigned>(f.id));
        out += "  | " + std::string(id) + "  " + line + "\n";
    }
    if (!status.empty()) out += "  | status: " + status + "\n";
    out += "  +--\n";
    return out;
}

std::string TileFields::layout() const {
    // Unlike render, this also lists hidden fields and the submit button, each with its type name
    // from field_type_name.
    std::string out;
    for (const auto& f : fields_) {
        char head[48];
        std::snprintf(head, sizeof head, "    %2u  %-12s  ", static_cast<unsigned>(f.id), field_type_name(f.type));
        out += head + f.label + "\n";
    }
    return out;
}

}  // namespace cpsim
