// libFuzzer harness: the two records of the logon layer that come from outside, over arbitrary
// bytes: the decrypted stored-credential record (walked into small and large buffers) and the
// enrolled fingerprint data of the driver. The input is copied into a buffer of exactly its
// size, so any read past the end is caught by AddressSanitizer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_setup.h"
#include "fingerprint/fingerprint_data.h"
#include "logon/credential_record.h"

namespace {

using fuzz::fail_if;

template <std::size_t N>
bool terminated(const std::array<char16_t, N>& text) {
    for (char16_t c : text)
        if (c == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();  // failures are logged
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::span<const std::uint8_t> bytes(copy);

    std::array<char16_t, 8> small_user{}, small_password{}, small_domain{};
    std::array<char16_t, 512> user{}, password{}, domain{};
    small_user.fill(u'#'), small_password.fill(u'#'), small_domain.fill(u'#');
    const bool small = dvx::logon::read_credential_record(bytes, {small_user.data(), 16},
                                                          {small_password.data(), 16}, {small_domain.data(), 16});
    const bool large = dvx::logon::read_credential_record(bytes, {user.data(), 1024}, {password.data(), 1024},
                                                          {domain.data(), 1024});
    fail_if(small != large);  // whether a record is whole does not depend on the buffers
    fail_if(!terminated(small_user) || !terminated(small_password) || !terminated(small_domain));
    fail_if(!terminated(user) || !terminated(password) || !terminated(domain));
    if (!large) fail_if(user[0] != 0 || password[0] != 0 || domain[0] != 0);

    const int valid = dvx::fingerprint::fingerprint_data_valid(copy.empty() ? nullptr : copy.data(),
                                                               static_cast<std::uint32_t>(size));
    fail_if(valid != 0 && valid != 1);
    if (valid == 0) fail_if(size < 4 || copy[0] == 0);
    return 0;
}
