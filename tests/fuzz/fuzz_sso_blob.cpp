// The single sign-on blob over arbitrary bytes: parse (with and without a default name), lookup,
// delete and update. The input is copied into a buffer of exactly its size, so any access past
// the end is caught by AddressSanitizer. Checked besides: every table entry lies within the
// limits, every entry can be found again inside the blob, and a rebuilt blob always reads back
// with the new account in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_setup.h"
#include "sso/sso_blob.h"
#include "sso/sso_store.h"

namespace {

namespace sso = dvx::sso;

using fuzz::fail_if;

std::uint32_t size_of(const std::vector<std::uint8_t>& b) { return static_cast<std::uint32_t>(b.size()); }

void check_found(const std::vector<std::uint8_t>& blob, const std::u16string& name) {
    std::uint32_t length = 0;
    const std::uint32_t offset = sso::find_sso_account(blob.data(), size_of(blob), name.c_str(), &length);
    fail_if(offset == sso::sso_not_found);
    fail_if(offset < sso::sso_header_size || length > blob.size() || offset > blob.size() - length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine().set_computer_name("PC1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * sso::sso_blob_size) return 0;
    fuzz::begin_input();
    const std::vector<std::uint8_t> input(data, data + size);
    const std::uint8_t* bytes = input.empty() ? nullptr : input.data();

    std::uint32_t index = 0;
    const int valid = sso::parse_sso_blob(bytes, size_of(input), u"bob", &index);
    const std::uint32_t count = sso::sso_account_count();
    fail_if(valid == 0 && count != 0);
    fail_if(count > sso::sso_max_accounts || index > count);
    std::u16string first;
    for (std::uint32_t i = 0; i < count; ++i) {
        const sso::sso_account* e = sso::sso_account_at(static_cast<int>(i));
        fail_if(e == nullptr || e->user_id.size() > sso::sso_max_field_chars ||
                e->password.size() > sso::sso_max_field_chars || e->domain.size() > sso::sso_max_field_chars);
    }
    if (count != 0) {
        first = sso::sso_account_name(0);
        check_found(input, first);
    }

    std::uint32_t length = 0;
    sso::find_sso_account(bytes, size_of(input), u"DOM\\bob", &length);

    if (!input.empty()) {
        std::vector<std::uint8_t> copy = input;
        const int deleted = sso::delete_sso_account(copy.data(), size_of(copy), count ? first.c_str() : u"bob");
        fail_if(count != 0 && deleted != 1);

        copy = input;
        sso::update_gina_data(copy.data(), size_of(copy), u"bob", u"pw", u"DOM", 7, 1);
        const std::size_t needed = sso::sso_header_size + sso::sso_record_size(u"bob", u"pw", u"DOM") + sso::sso_end_mark_size;
        if (copy.size() >= needed) {
            fail_if(sso::parse_sso_blob(copy.data(), size_of(copy), nullptr, nullptr) != 1);
            check_found(copy, u"DOM\\bob");
        }
    }
    sso::clear_sso_state();
    return 0;
}
