// The tile's fields as the logon user interface keeps them: the layout the provider describes
// (GetFieldDescriptorAt), the states, texts, checkboxes, combobox items and submit arrow the
// tile gives and announces, found by number or label and drawn as text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "module/com_interfaces.h"

namespace cpsim {

struct Field {
    dvx::com::DWORD id = 0;
    dvx::com::CREDENTIAL_PROVIDER_FIELD_TYPE type = dvx::com::CPFT_INVALID;
    std::string label;
    dvx::com::CREDENTIAL_PROVIDER_FIELD_STATE state = dvx::com::CPFS_HIDDEN;
    dvx::com::CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive = dvx::com::CPFIS_NONE;
    std::string text;  // for a password field only its length counts: it is shown masked
    std::size_t secret_length = 0;
    bool checked = false;
    std::vector<std::string> items;
    dvx::com::DWORD selected = 0;
    bool has_submit = false;
    dvx::com::DWORD submit_beside = 0;

    bool visible() const {
        return state == dvx::com::CPFS_DISPLAY_IN_SELECTED_TILE || state == dvx::com::CPFS_DISPLAY_IN_BOTH;
    }
    bool is_secret() const { return type == dvx::com::CPFT_PASSWORD_TEXT; }
    // The combobox item named by its text (case does not count) or its number.
    bool find_item(const std::string& item, dvx::com::DWORD* index) const;
};

class TileFields {
public:
    // The layout the provider describes for its scenario, every field hidden until the tile
    // says otherwise.
    void read_descriptors(dvx::com::ICredentialProvider* provider);
    // What the tile holds in each field of the layout.
    void read_values(dvx::com::ICredentialProviderCredential* tile);
    void clear() { fields_.clear(); }
    const std::vector<Field>& all() const { return fields_; }

    Field* field(dvx::com::DWORD id);
    // A visible field by its number, or its label (a link or small text also by its text; case
    // does not count, a unique beginning is enough). Null with *error when it is not there.
    Field* find(const std::string& name, std::string* error);
    // A field's text as the tile sets it; of a password only its length is kept.
    static void set_text(Field& f, dvx::com::PCWSTR text);
    // The person's input goes to f: it has the focus, no other field has.
    void focus(Field& f);

    // The tile as the screen shows it, headed with the scenario; status: the status text.
    std::string render(const char* scenario, const std::string& status) const;
    // Every field of the layout with its number, type and label.
    std::string layout() const;

private:
    std::vector<Field> fields_;
};

}  // namespace cpsim
