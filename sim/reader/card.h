// The simulated card: an ISO/IEC 7816-4 state machine over a CardConfig. It keeps the current
// selection, a single-use challenge, the area that passed external authentication and the
// session key sent to it; a power cycle or a removal forgets them. Protected files are read and
// written only under secure messaging with that session key, and every cryptogram, its padding
// and the authentication MAC are checked with OpenSSL.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "reader/card_config.h"

namespace dvx::sim::reader {

struct Command {
    std::uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0, le = 0;
    std::span<const std::uint8_t> data;
};

struct Response {
    std::uint16_t sw = 0x9000;
    std::vector<std::uint8_t> data;
};

// Status words the card answers.
enum : std::uint16_t {
    sw_ok = 0x9000,
    sw_end_of_file = 0x6282,
    sw_wrong_length = 0x6700,
    sw_wrong_le = 0x6C00,  // SW2 carries the Le the card wants
    sw_verification_failed = 0x6300,
    sw_no_current_ef = 0x6986,
    sw_security_not_satisfied = 0x6982,
    sw_blocked = 0x6983,
    sw_reference_not_usable = 0x6984,  // the password has expired or its uses are spent
    sw_conditions_not_satisfied = 0x6985,
    sw_sm_data_incorrect = 0x6988,
    sw_wrong_data = 0x6A80,
    sw_file_not_found = 0x6A82,
    sw_wrong_p1p2 = 0x6A86,
    sw_data_not_found = 0x6A88,
    sw_wrong_offset = 0x6B00,
    sw_unknown_instruction = 0x6D00,
    sw_unknown_class = 0x6E00,
};

class Card {
public:
    explicit Card(CardConfig& config) : config_(config) {}

    // Power cycle or removal: the volatile state is gone.
    void reset();
    Response process(const Command& command);

    bool authenticated() const { return authenticated_df_.has_value(); }
    bool has_session_key() const { return session_key_.has_value(); }
    std::size_t protected_reads() const { return protected_reads_; }
    std::size_t protected_writes() const { return protected_writes_; }

private:
    Response select(const Command& c);
    Response get_data(const Command& c);
    Response get_challenge(const Command& c);
    Response external_authenticate(const Command& c);
    Response change_reference_data(const Command& c);
    Response read_binary(const Command& c);
    Response update_binary(const Command& c);
    Response verify(const Command& c);
    Response set_password(const Command& c);
    Response remote_reset(const Command& c);
    Response send_password_area_key(std::span<const std::uint8_t> cryptogram);
    // The usage counter and expiry date of the password record, checked at each right password.
    std::uint16_t password_record_allows();
    Response read_protected(const CardFile& file, std::size_t offset, const Command& c);
    Response update_protected(CardFile& file, std::size_t offset, const Command& c);

    CardDf* current_df();
    CardFile* current_ef();
    void leave_df();

    CardConfig& config_;
    std::optional<std::size_t> df_;  // none: the master file
    std::optional<std::uint16_t> ef_;
    std::optional<std::array<std::uint8_t, 16>> challenge_;
    std::optional<std::size_t> authenticated_df_;
    std::optional<std::array<std::uint8_t, 8>> session_key_;
    // The password area whose password was verified or remotely reset since it was selected.
    std::optional<std::size_t> password_df_;
    // The challenge for a remote reset survives selections (the administrator's answer comes
    // back through a new selection), not a power cycle.
    std::optional<std::array<std::uint8_t, 16>> reset_challenge_;
    std::size_t protected_reads_ = 0;
    std::size_t protected_writes_ = 0;
};

}  // namespace dvx::sim::reader
