// libFuzzer harness: the help desk's answer to a remote-reset challenge as the person types it,
// read by check_reset_response, against the simulated token's real check of it. The input is
// the typed text, then (behind a zero byte) the new password. The flow is the locked-token
// dialog's: a reader session of its own, the challenge, the response, and after an accepted
// response the new password.
//
// The challenge comes from the simulated card, whose random numbers the harness replays
// (fuzz_random.h): every input meets the same challenge, so a seed holding the right answer
// (made by the seed generator with the system's own MAC3) reaches the reset. The property: the
// response is accepted exactly when the first 8 bytes read from its hexadecimal pairs are the
// card's MAC3 of the challenge (as the simulator computes it) and at least 8 bytes were read;
// an accepted response lets the reset set a password that the card then accepts (or refuse it
// by the password record's length limits), and the harness's own new password never reaches
// the log.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/retail_mac.h"
#include "dialogs/token_services.h"
#include "driver/transport/driver_state.h"
#include "fuzz_random.h"
#include "fuzz_setup.h"
#include "reader/reader_sim.h"
#include "secdrv/secdrv_sim.h"
#include "token/card_password.h"
#include "token/token_state.h"

namespace {

namespace reader_sim = dvx::sim::reader;
using fuzz::fail_if;
constexpr const char* own_password = "Kanarie-4Rs!";  // the new password when the input names none

struct Setup {
    reader_sim::ReaderConfig card = reader_sim::demo_reader();
    std::shared_ptr<dvx::sim::secdrv::SecurityDriver> driver;
};

Setup& setup() {
    static Setup s = [] {
        Setup made;
        auto config = dvx::sim::secdrv::demo_config("E-Tessera");
        reader_sim::share_keys(made.card, config);
        made.driver = dvx::sim::secdrv::install(std::move(config));
        return made;
    }();
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes a response text stands for: pairs of hexadecimal digits, up to 16 bytes, up to the
// first pair that is not one.
std::vector<std::uint8_t> response_bytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; bytes.size() < 16 && i + 1 < text.size(); i += 2) {
        const int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) break;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::vector<std::uint8_t> hex_bytes(const std::string& hex) { return response_bytes(hex); }

// A fresh card in the reader and a fresh reader session up to the challenge.
std::string challenge_of_fresh_card(std::shared_ptr<reader_sim::ReaderSim>* reader) {
    fuzz::restart_random();
    dvx::token::reset_token_state();
    dvx::driver::reset_driver_state();
    *reader = reader_sim::install(setup().card);
    std::array<char, dvx::token::reset_challenge_text_size> challenge{};
    if (!dvx::dialogs::begin_token_reset() || !dvx::dialogs::token_reset_challenge(challenge.data(), challenge.size()))
        return {};
    return challenge.data();
}

}  // namespace

// The response the help desk would give to the challenge every input meets, computed with the
// system's own MAC3 under the card's remote-reset key (for the seed generator).
std::string fuzz_reset_right_response() {
    std::shared_ptr<reader_sim::ReaderSim> reader;
    const std::string challenge = challenge_of_fresh_card(&reader);
    dvx::dialogs::end_token_reset();
    std::string out;
    for (const auto& df : setup().card.card.dfs) {
        if (!df.remote_reset_key) continue;
        const auto& key = *df.remote_reset_key;
        const std::array<std::uint8_t, 8> zero_iv{};
        std::array<std::uint8_t, 8> mac{};
        const auto data = hex_bytes(challenge);
        const auto k = std::span<const std::uint8_t>(key);
        dvx::crypto::des_mac3(k.first(8), k.subspan(8, 8), k.subspan(16, 8), zero_iv, data, mac);
        static constexpr char digits[] = "0123456789ABCDEF";
        for (std::uint8_t b : mac) {
            out += digits[b >> 4];
            out += digits[b & 0x0F];
        }
    }
    return out;
}

int fuzz_reset_response_one(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256));
    // The response as typed; behind a zero byte, the new password the person then chooses.
    const std::string typed = input.substr(0, input.find('\0'));
    std::string password = own_password;
    if (typed.size() < input.size()) password = input.substr(typed.size() + 1, 40);
    password = password.substr(0, password.find('\0'));
    std::shared_ptr<reader_sim::ReaderSim> reader;
    const std::string challenge = challenge_of_fresh_card(&reader);
    fail_if(challenge.size() != 32);

    const std::string expected = reader_sim::remote_reset_response(setup().card.card, challenge);
    const std::vector<std::uint8_t> read = response_bytes(typed.c_str());
    const std::vector<std::uint8_t> right = hex_bytes(expected);
    const bool should_pass = read.size() >= 8 && std::equal(right.begin(), right.end(), read.begin());
    dvx::token::ResetStatus status;
    const int result = dvx::dialogs::token_reset_response(typed.c_str(), &status);
    fail_if((result == 0) != should_pass);
    if (result == 0) {
        std::uint32_t min_length = 0, max_length = 0;
        const int step = dvx::dialogs::token_reset_password(password, &min_length, &max_length, &status);
        dvx::dialogs::end_token_reset();
        // Set, or refused by the record's length limits: the card itself answers every step.
        fail_if(step != 0 && step != static_cast<int>(dvx::token::password_too_short) &&
                step != static_cast<int>(dvx::token::password_too_long));
        if (step == 0) fail_if(!dvx::token::verify_card_password(password.c_str()));
        fail_if(password == own_password && fuzz::leaked(own_password, data, size));
    }
    dvx::dialogs::end_token_reset();
    fail_if(reader->lock_held() || reader->open_handles() != 0);
    fail_if(dvx::host::open_device_handles() != 0);
    return 0;
}

#ifndef DVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();
    fuzz::use_replayable_random();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    fuzz_reset_response_one(data, size);
    fuzz::end_input();
    return 0;
}
#endif
