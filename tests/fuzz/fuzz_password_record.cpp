// libFuzzer harness: the token's password record (150 bytes) as the card answers it. Only an
// input of exactly one record parses, and then it writes back byte for byte; the expiry date
// decodes only when every digit is 0 to 9 and the date exists; the history lookup finds what
// was pushed in front. The input also serves as a password for the password block.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_setup.h"
#include "token/password_record.h"

namespace {

namespace token = dvx::token;

using fuzz::fail_if;

}  // namespace

int fuzz_password_record_one(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    token::PasswordRecord record;
    const bool parsed = token::parse_password_record(input, record);
    fail_if(parsed != (size == token::password_record_size));
    std::array<std::uint8_t, 16> block{};
    token::make_password_block(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()), block);
    fail_if(size == 0 && block != std::array<std::uint8_t, 16>{});
    if (!parsed) return 0;
    std::array<std::uint8_t, token::password_record_size> back{};
    token::write_password_record(record, back);
    fail_if(!std::equal(back.begin(), back.end(), input.begin()));
    std::uint32_t year = 0, month = 0, day = 0;
    if (token::expiry_date(record.expiry, &year, &month, &day)) {
        for (std::uint8_t d : record.expiry) fail_if(d > 9);
        fail_if(month < 1 || month > 12 || day < 1 || day > 31 || year > 9999);
        const auto next = token::expiry_digits({static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                                                static_cast<std::uint16_t>(day), 0, 0, 0, 0},
                                               record.validity_days);
        std::uint32_t y = 0, m = 0, d = 0;
        fail_if(year < 9000 && !token::expiry_date(next, &y, &m, &d));
    }
    token::push_password_history(record, block);
    fail_if(token::password_history_index(record, block) != 0);
    return 0;
}

#ifndef DVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_password_record_one(data, size);
}
#endif
