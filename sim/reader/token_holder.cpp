/*
 * Simulates someone handling the machine's token: the constructor makes a stranger card from the
 * logon card, and from then on `reader_->config().card` and `other_card_` trade places, with
 * `stranger_in_` recording which card is in the reader. Immediate moves swap the cards when
 * needed, set the serial-number halves the driver reports, and update the presence bit in both the
 * reader and the driver. Deferred moves only queue one-shot faults. They go on the driver where it
 * carries the card commands, and on the reader otherwise.
 */
#include "reader/token_holder.h"

#include <utility>

#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"

namespace dvx::sim::reader {

namespace {
constexpr std::uint8_t verify_instruction = 0x20;  // VERIFY, the card's password check
constexpr std::uint32_t re_authentication = 19;    // the driver's password check through the token
}  // namespace

CardConfig stranger_card(const CardConfig& logon_card) {
    // The copy keeps every file of the logon card. Only the keys, which are XOR-ed with 0x5A so
    // each byte differs, and the password block change; dedicated files without keys stay as they
    // are.
    CardConfig other = logon_card;
    for (CardDf& df : other.dfs)
        if (df.keys)
            for (auto& key : *df.keys)
                for (auto& b : key) b = static_cast<std::uint8_t>(b ^ 0x5A);
    other.password_block = password_value("stranger");
    return other;
}

// `other_card_` reads `reader_` after the move, which works only because `reader_` is declared
// before `other_card_`.
TokenHolder::TokenHolder(std::shared_ptr<ReaderSim> reader, secdrv::SecurityDriver* driver, bool through_driver)
    : reader_(std::move(reader)), driver_(driver), through_driver_(through_driver),
      other_card_(stranger_card(reader_->config().card)) {}

// While the stranger is in, the logon card is the one parked in `other_card_`.
const CardConfig& TokenHolder::logon_card() const { return stranger_in_ ? other_card_ : reader_->config().card; }

void TokenHolder::set_present(bool present) {
    if (present)
        reader_->insert_card();
    else
        reader_->remove_card();
    // Bit 0 of the driver's card status follows presence; the other bits are kept.
    if (driver_) {
        auto& c = driver_->config();
        c.card_status = present ? (c.card_status | 1u) : (c.card_status & ~1u);
    }
}

// On "Bastion" and "Roamer" the driver tells the tokens apart by the two halves of the serial
// number it reports: equal for the logon token.
void TokenHolder::mark_stranger(bool stranger) {
    if (through_driver_ && driver_) {
        auto& serial = driver_->config().serial_number;
        // Bytes 8..15 of the serial number become bytes 0..7, or their complement for the stranger
        // (0x12 becomes 0xED). The serial needs at least 16 bytes.
        for (std::size_t i = 0; i < 8; ++i) serial[8 + i] = stranger ? static_cast<std::uint8_t>(~serial[i]) : serial[i];
    }
}

void TokenHolder::move_now(CardAction action) {
    if (action == CardAction::remove) {
        set_present(false);
        return;
    }
    const bool want_stranger = action == CardAction::swap;
    // The cards are swapped only when the wanted card differs, so a repeated insert does not swap
    // them back. A remove leaves `stranger_in_` as it is.
    if (want_stranger != stranger_in_) {
        std::swap(reader_->config().card, other_card_);
        stranger_in_ = want_stranger;
    }
    mark_stranger(want_stranger);
    set_present(true);
}

void TokenHolder::remove_before_request(std::uint64_t ahead) {
    if (ahead == 0) ahead = 1;
    if (through_driver_ && driver_) {
        // The driver itself asks the token on these editions: count its requests.
        driver_->fail_request(driver_->request_count() + ahead, secdrv::Fault::token_removed());
    } else {
        // Example: with 7 requests counted and `ahead` 2, the card is pulled before request 9.
        reader_->fail_request(reader_->request_count() + ahead, Fault::card_removed());
    }
}

void TokenHolder::remove_at_password_check() {
    if (through_driver_ && driver_)
        driver_->fail_sub_function(secdrv::QRVSEC_LOW_LEVEL_COMMAND, re_authentication, secdrv::Fault::token_removed());
    else
        reader_->fail_instruction(verify_instruction, Fault::card_removed());
}

void TokenHolder::move_at_reader_request(std::uint64_t number, CardAction action) {
    // `number` is absolute, not relative to now. Any action other than insert, swap included,
    // becomes a removal.
    reader_->fail_request(number, action == CardAction::insert ? Fault::card_inserted() : Fault::card_removed());
}

}  // namespace dvx::sim::reader
