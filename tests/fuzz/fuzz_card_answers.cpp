// libFuzzer harness: the token flows of the "E-Tessera" edition against the card's answers,
// through the perturbed reader of fuzz_card.h (the simulated reader and card answer, the input
// changes what reaches the product, frame by frame). The first byte picks the flow:
//   0 load the single sign-on file (external authentication, change of session key, protected
//     chunked reads)                       1 store it (protected chunked writes, count byte last)
//   2 the password check by the card      3 the password change (password record, history,
//                                            application key, new password value)
//   4 the remote reset (challenge, the help desk's right response, new password)
//   5 the plain objects: re-authentication record (in a session of its own and in the attach
//     session), serial number, presence   6 the same-card checks and the wait for the token
//   7 the accounts on the token as the single sign-on store loads and saves them
//   8 plain READ BINARY, in one command and chunked, of the serial number file
// The second byte shapes the flow (which password, which accounts); the rest are the changes.
// The random numbers of the simulators are replayed (fuzz_random.h): an input runs the same
// way every time, and one that runs out leaves the card's answers as they are, so a short input
// reaches the flow's success path.
//
// Whatever the card answers: nothing is read or written past a buffer; no password reaches the
// log; every flow leaves the reader unlocked and no handle open; and the card's
// single sign-on file after a store is the old area, the new one, or one that no reader accepts,
// never a mix that loads.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "dialogs/token_services.h"
#include "driver/transport/driver_state.h"
#include "fuzz_card.h"
#include "fuzz_random.h"
#include "fuzz_setup.h"
#include "logon/logon_state.h"
#include "reader/reader_sim.h"
#include "secdrv/secdrv_sim.h"
#include "sso/sso_store.h"
#include "sso/sso_token.h"
#include "sso/token_area.h"
#include "token/attach_session.h"
#include "token/card_commands.h"
#include "token/card_objects.h"
#include "token/card_password.h"
#include "token/card_session.h"
#include "token/card_wait.h"
#include "token/chunked_transfer.h"
#include "token/reader_channel.h"
#include "token/token_state.h"

namespace {

namespace reader_sim = dvx::sim::reader;
namespace sso = dvx::sso;
namespace token = dvx::token;
using fuzz::fail_if;

constexpr std::uint16_t sso_file = 0xCE1A;
constexpr const char* card_password = "Kanarie-5Rt";
constexpr const char* new_password = "Kanarie-8Lm";
constexpr const char16_t* account_password = u"Kanarie-7Qx!";
constexpr const char* account_password_ansi = "Kanarie-7Qx!";

struct Setup {
    reader_sim::ReaderConfig card = reader_sim::demo_reader();
    std::shared_ptr<dvx::sim::secdrv::SecurityDriver> driver;
    std::vector<std::uint8_t> blob = std::vector<std::uint8_t>(sso::sso_blob_size);  // two accounts
    std::array<std::uint8_t, sso::token_area_size> area{};                        // the same, on the token
};

Setup& setup() {
    static Setup s = [] {
        Setup made;
        made.card.card.password_block = reader_sim::password_value(card_password);
        auto config = dvx::sim::secdrv::demo_config("E-Tessera");
        reader_sim::share_keys(made.card, config);
        made.driver = dvx::sim::secdrv::install(std::move(config));
        sso::update_gina_data(made.blob.data(), sso::sso_blob_size, u"bob", account_password, u"CORP", 7, 1);
        sso::update_gina_data(made.blob.data(), sso::sso_blob_size, u"carol", u"Winter-2", u"", 8, 1);
        sso::parse_sso_blob(made.blob.data(), sso::sso_blob_size, nullptr, nullptr);
        sso::table_to_token_area(made.area);
        sso::clear_sso_state();
        return made;
    }();
    return s;
}

void remove_card(dvx::host::Device& d) { static_cast<reader_sim::ReaderSim&>(d).remove_card(); }

// The accounts a reader takes from an area, as the blob it makes of them; empty when it refuses
// the area.
std::vector<std::uint8_t> accounts_of(std::span<const std::uint8_t> content) {
    if (content.size() != sso::token_area_size) return {};
    std::vector<std::uint8_t> blob(sso::sso_blob_size);
    const std::span<const std::uint8_t, sso::token_area_size> area(content.data(), content.size());
    if (sso::token_area_to_blob(area, blob.data(), sso::sso_blob_size) != sso::TokenAreaStatus::ok) return {};
    return blob;
}

void load(fuzz::Cursor&) {
    std::array<std::uint8_t, 1024> buffer{};
    std::int32_t length = sso::token_area_size;
    std::uint32_t file_size = 0;
    if (token::load_sso_file(buffer, &length, &file_size)) fail_if(length < 0 || length > 761);
}

void store(fuzz::Cursor&, reader_sim::ReaderSim& reader) {
    const auto before = accounts_of(reader_sim::find_file(reader.config().card, sso_file)->content);
    token::store_sso_file(setup().area);
    const auto after = accounts_of(reader_sim::find_file(reader.config().card, sso_file)->content);
    // The old accounts, the new ones, or an area refused whole: never a mix that a reader takes.
    if (!after.empty()) fail_if(after != before && after != accounts_of(setup().area));
}

void password_check(fuzz::Cursor& shape) {
    token::verify_card_password(shape.byte() % 2 ? card_password : new_password);
}

void password_change(fuzz::Cursor& shape) {
    token::CardSession session;
    if (!session.open()) return;
    std::uint32_t min_length = 0, max_length = 0;
    const bool right_old = shape.byte() % 4 != 0;
    token::change_card_password(session.reader().handle, session.reader().reader_id,
                                right_old ? card_password : new_password, new_password, &min_length, &max_length);
    session.end();
}

void reset(fuzz::Cursor&) {
    std::array<char, token::reset_challenge_text_size> challenge{};
    if (dvx::dialogs::begin_token_reset() && dvx::dialogs::token_reset_challenge(challenge.data(), challenge.size())) {
        const std::string response = reader_sim::remote_reset_response(setup().card.card, challenge.data());
        token::ResetStatus status;
        if (dvx::dialogs::token_reset_response(response.c_str(), &status) == 0) {
            std::string password = new_password;
            std::uint32_t min_length = 0, max_length = 0;
            dvx::dialogs::token_reset_password(password, &min_length, &max_length, &status);
        }
    }
    dvx::dialogs::end_token_reset();
}

void plain_objects(fuzz::Cursor& shape) {
    std::uint32_t mode = 0;
    if (shape.byte() % 2) {
        token::open_attach_session_for_edition();
        token::read_token_reauthentication_mode(&mode);
        token::close_attach_session();
    } else {
        token::read_token_reauthentication_mode(&mode);
    }
    std::array<std::uint8_t, token::serial_number_size> serial{};
    token::get_card_serial_number(serial);
    bool present = false;
    token::get_card_presence(&present);
}

void same_card(fuzz::Cursor& shape) {
    bool possible = false;
    token::is_same_card(&possible);
    token::wait_until_smart_card_is_inserted(shape.byte() % 2);
}

void store_accounts(fuzz::Cursor& shape) {
    std::vector<std::uint8_t> blob(sso::sso_blob_size);
    if (shape.byte() % 2) {
        sso::load_sso_from_token("E-Tessera", blob.data(), sso::sso_blob_size);
    } else {
        std::vector<std::uint8_t> stored(sso::sso_blob_size);
        sso::save_sso_to_token("E-Tessera", setup().blob.data(), sso::sso_blob_size, stored.data());
    }
    sso::clear_sso_state();
}

void plain_reads(fuzz::Cursor& shape) {
    token::CardSession session;
    if (session.open() && session.lock(false)) {
        const token::ReaderHandle& r = session.reader();
        static constexpr std::uint8_t serial_file[] = {0xCE, 0x99};
        std::array<std::uint8_t, 64> buffer{};
        if (token::select_mf(r.handle, r.reader_id) && token::select_serial_number_df(r.handle, r.reader_id) &&
            token::select_ef(r.handle, r.reader_id, serial_file, nullptr)) {
            // One shape byte steers both reads: the plain read's offset and length, and the
            // chunked read's total, which runs past one chunk and past the buffer's room too.
            const std::uint8_t b = shape.byte();
            token::read_binary(r.handle, r.reader_id, 0, b % 8, std::span(buffer).first(b % 33));
            std::uint32_t length = buffer.size();
            if (token::read_binary_chunked(r.handle, r.reader_id, 0, 0, b, buffer, &length))
                fail_if(length > buffer.size() || b > buffer.size());
        }
    }
    session.end();
}

}  // namespace

int fuzz_card_answers_one(const std::uint8_t* data, std::size_t size) {
    Setup& s = setup();
    fuzz::restart_random();
    fuzz::Cursor in(data, size);
    const std::uint8_t flow = in.byte();
    const std::uint8_t shape_byte = in.byte();
    fuzz::Cursor shape(&shape_byte, 1);

    auto card = std::make_shared<reader_sim::ReaderSim>(s.card);
    auto reader = std::make_shared<fuzz::PerturbedReader>(card, remove_card);
    reader->begin(&in);
    dvx::host::machine().register_device(token::reader_device, reader);
    s.driver->clear_log();

    switch (flow % 9) {
        case 0: load(shape); break;
        case 1: store(shape, *card); break;
        case 2: password_check(shape); break;
        case 3: password_change(shape); break;
        case 4: reset(shape); break;
        case 5: plain_objects(shape); break;
        case 6: same_card(shape); break;
        case 7: store_accounts(shape); break;
        default: plain_reads(shape); break;
    }

    fail_if(card->lock_held() || card->open_handles() != 0);
    token::reset_token_state();
    dvx::driver::reset_driver_state();
    fail_if(dvx::host::open_device_handles() != 0);
    fail_if(fuzz::leaked(card_password, data, size) || fuzz::leaked(new_password, data, size) ||
            fuzz::leaked(account_password_ansi, data, size));
    reader->begin(nullptr);
    dvx::host::machine().unregister_device(token::reader_device);
    return 0;
}

#ifndef DVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine(fuzz::Log::in_memory).set_computer_name("PC1");
    fuzz::use_replayable_random();
    setup();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    fuzz_card_answers_one(data, size);
    fuzz::end_input();
    return 0;
}
#endif
