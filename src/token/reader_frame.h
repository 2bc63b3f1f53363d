// The reader driver's 548-byte request frame: one DeviceIoControl (control code 0xCE033804) with
// the same buffer as input and output. Reader session functions and card commands (function 9,
// one command APDU) are laid out and read back here, and nowhere else.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/types.h"

namespace dvx::token {

inline constexpr std::uint32_t reader_control_code = 0xCE033804;
inline constexpr std::size_t reader_request_size = 548;
inline constexpr std::size_t frame_data_size = 256;

enum ReaderFunction : std::uint32_t {
    function_select_reader = 2,
    function_unselect_reader = 3,
    function_lock_reader = 4,
    function_unlock_reader = 5,
    function_card_status = 6,
    function_power_up = 7,
    function_power_down = 8,
    function_transmit = 9,
};

// One command APDU. At most 255 bytes of command data travel (Lc is one byte).
struct Apdu {
    std::uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::span<const std::uint8_t> data{};
    std::uint8_t le = 0;
};

// What came back. The response area is wiped when the answer goes out of scope: card answers
// carry cryptograms and file contents.
struct FrameAnswer {
    bool sent = false;                // DeviceIoControl succeeded
    std::uint32_t windows_error = 0;  // when it did not
    std::uint32_t reader_status = 0;  // offset 4
    std::uint32_t reader_id = 0;      // offset 8 (select reader)
    std::uint32_t card_state = 0;     // offset 12 as u32 (card status)
    std::uint8_t sw1 = 0, sw2 = 0;    // offsets 12, 13
    std::array<std::uint8_t, frame_data_size> response{};

    FrameAnswer() = default;
    FrameAnswer(const FrameAnswer&) = delete;
    FrameAnswer& operator=(const FrameAnswer&) = delete;
    ~FrameAnswer();

    bool reached_card() const { return sent && reader_status == 0; }
    bool ok() const { return reached_card() && sw1 == 0x90 && sw2 == 0x00; }
};

// A reader session function (2 to 8); `word12` is the input u32 at offset 12 (the reader number
// of select reader).
void send_reader_function(platform::Handle device, std::uint32_t function, std::uint32_t reader_id,
                          std::uint32_t word12, FrameAnswer& answer);
// Function 9. An APDU whose command data do not fit the frame is not sent (error 87).
void send_apdu(platform::Handle device, std::uint32_t reader_id, const Apdu& apdu, FrameAnswer& answer);

}  // namespace dvx::token
