// The simulated token reader driver and its card, registered under "\\.\QRV_READER" (or any
// other device name): answers the 548-byte frame on control code 0xCE033804 with the reader
// session functions (select, lock, power, card status, unselect) and passes function 9 to a
// Card state machine. It checks what a reader would check (the reader id, one lock holder, power
// before a command, a card in the slot) and can be told to fail:
//
//     auto reader = dvx::sim::reader::install(dvx::sim::reader::demo_reader());
//     reader->fail_instruction(0xB0, Fault::status_word(0x6581));
//     reader->fail_request(5, Fault::card_removed());
//     ... product code opens "\\.\QRV_READER" ...
//     EXPECT_FALSE(reader->lock_held());
//
// On "Bastion" and "Roamer" the security driver carries the card commands: route_through()
// hands the driver simulator a device that takes function 9 only.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "reader/card.h"
#include "reader/card_config.h"

namespace dvx::sim::secdrv {
struct Config;
class SecurityDriver;
}  // namespace dvx::sim::secdrv

namespace dvx::sim::reader {

inline constexpr const char* reader_device_name = "\\\\.\\QRV_READER";
inline constexpr const char* tfm_reader_device_name = "\\\\.\\QRV_TFM_READER";
inline constexpr std::uint32_t control_code = 0xCE033804;
inline constexpr std::size_t frame_size = 548;

// Reader driver statuses.
enum : std::uint32_t {
    status_ok = 0,
    status_undefined_function = 1,
    status_reader_not_found = 2,
    status_locked = 5,
    status_no_card = 8,
    status_not_powered = 9,
    status_invalid_parameter = 10,
};

struct ReaderConfig {
    std::uint32_t reader_id = 0x1D0;
    bool card_present = true;
    std::uint32_t present_state = 2;  // the card state function 6 reports while a card is in
    // The lock "held by another process" until this virtual time (host::machine().now_ms()).
    std::uint64_t foreign_lock_until_ms = 0;
    CardConfig card;
};

struct Fault {
    enum class Kind {
        windows_error,  // DeviceIoControl fails with `value`; the frame is left untouched
        reader_status,  // the reader driver status is `value`; nothing is processed
        status_word,    // function 9 only: the card answers `value` without processing the command
        card_removed,   // the card is pulled out just before the request is processed
        card_inserted,  // a card is put in just before the request is processed
    };
    Kind kind = Kind::reader_status;
    std::uint32_t value = 0;
    bool sticky = false;

    static Fault windows_error(std::uint32_t e, bool sticky = false) { return {Kind::windows_error, e, sticky}; }
    static Fault reader_status(std::uint32_t s, bool sticky = false) { return {Kind::reader_status, s, sticky}; }
    static Fault status_word(std::uint16_t sw, bool sticky = false) { return {Kind::status_word, sw, sticky}; }
    static Fault card_removed() { return {Kind::card_removed, 0, false}; }
    static Fault card_inserted() { return {Kind::card_inserted, 0, false}; }
};

// One request as the reader saw it (no data: the log never holds a secret).
struct LogEntry {
    std::uint64_t number = 0;  // 1-based over every control on every handle
    std::uint32_t function = 0;
    std::uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0, lc = 0, le = 0;
    std::uint32_t reader_status = 0;
    std::uint16_t sw = 0;
    std::uint32_t windows_error = 0;
    bool injected = false;
    bool through_driver = false;
};

struct ReaderState;

class ReaderSim : public host::Device {
public:
    explicit ReaderSim(ReaderConfig config);
    ~ReaderSim() override;

    std::unique_ptr<host::DeviceConnection> open(std::uint32_t* error) override;

    ReaderConfig& config();
    Card& card();

    // Faults, tried in the order they were added. A request fault matches the request number;
    // a function fault the function code; an instruction fault function 9 with that INS.
    void fail_request(std::uint64_t number, Fault fault);
    void fail_function(std::uint32_t function, Fault fault);
    void fail_instruction(std::uint8_t ins, Fault fault);
    void fail_open(std::uint32_t windows_error, bool sticky = false);
    void clear_faults();
    std::size_t pending_faults() const;

    void insert_card();
    void remove_card();
    void hold_lock_elsewhere(std::uint64_t ms);

    // What a leak check reads.
    std::size_t open_handles() const;
    bool lock_held() const;
    bool powered() const;
    std::size_t selected_readers() const;
    std::size_t reclaimed_at_close() const;  // locks and selections a close had to clean up
    std::uint64_t request_count() const;
    const std::vector<LogEntry>& log() const;
    void clear_log();

    // A device for the security driver simulator: function 9 only, the card powered on demand.
    std::shared_ptr<host::Device> route_through();

private:
    std::shared_ptr<ReaderState> state_;
};

// Creates the reader and registers it under each of `names` with the current host machine.
std::shared_ptr<ReaderSim> install(ReaderConfig config, const std::vector<std::string>& names = {reader_device_name});

// A card as the system expects it: the single sign-on area (DF D2 76 00 00 79 CE 00 07 with
// keys, EF CE 1A of 761 protected bytes, present unless `with_sso_file` is false), the
// re-authentication record (DF ... CE 00 03, EF CE 21: mode 2), the serial number (DF CE 99,
// EF CE 99, 32 bytes), OS byte 4.
ReaderConfig demo_reader(bool with_sso_file = true);
// The password area of the demo card: DF ... CE 00 03 (also id CE 03) with the password record
// EF CE 17 (150 bytes, protected: limits 4 to 16, no flags, history holding "1234") and the
// application key EF CE 1D (16 bytes, protected), the product's default transport key and a
// remote-reset key. The card's password is "1234" (its value below).
inline constexpr std::uint16_t password_record_id = 0xCE17;
// OWF128(OWF128(block)) under the security driver's default OWF keys: what VERIFY compares.
std::array<std::uint8_t, 16> password_value(const std::string& password);
// Puts `value` at history entry `index` (0..5) of the password record.
void set_history(CardConfig& card, std::size_t index, const std::array<std::uint8_t, 16>& value);
// The administrator's answer to a remote-reset challenge (32 hex digits): the ISO/IEC 9797-1
// algorithm 3 MAC of the challenge under the remote-reset key, as 16 hex digits.
std::string remote_reset_response(const CardConfig& card, const std::string& challenge_hex);

// The single sign-on area's keys as the security driver keeps them (tag 0x73CE).
void share_keys(const ReaderConfig& reader, secdrv::Config& driver);
// Makes the driver carry this reader's card commands.
void route_through_driver(ReaderSim& reader, secdrv::SecurityDriver& driver);

// The elementary file `file_id` in whichever dedicated file holds it; null when none does.
CardFile* find_file(CardConfig& card, std::uint16_t file_id);
// Removes it (a token that never stored that object).
void remove_file(CardConfig& card, std::uint16_t file_id);

}  // namespace dvx::sim::reader
