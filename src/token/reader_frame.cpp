/*
 * Builds the 548-byte reader request in a fresh SecretArray frame and sends it in one device
 * control call that uses the buffer as both input and output. It then reads the answer back from
 * the same bytes into FrameAnswer.
 */
#include "token/reader_frame.h"

#include "platform/device.h"
#include "platform/process.h"
#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::token {

namespace {

constexpr std::size_t offset_status = 4;
constexpr std::size_t offset_word12 = 12;
constexpr std::size_t offset_data = 20;
constexpr std::size_t offset_response = 276;

using Frame = util::SecretArray<std::uint8_t, reader_request_size>;

void exchange(platform::Handle device, Frame& frame, FrameAnswer& answer) {
    answer.sent = platform::device_control(device, reader_control_code, frame.bytes);
    // On a failed call only windows_error is set; every other answer field keeps its default.
    if (!answer.sent) {
        answer.windows_error = platform::last_error();
        return;
    }
    util::ByteReader r(frame.bytes);
    answer.reader_status = r.seek(offset_status).le32();
    answer.reader_id = r.le32();
    answer.card_state = r.le32();
    // Offset 12 is read twice, as card_state above and as sw1, sw2 here; card_state serves the
    // card status function and the status bytes serve commands.
    answer.sw1 = r.seek(offset_word12).u8();
    answer.sw2 = r.u8();
    r.seek(offset_response).copy_to(answer.response);
}

}  // namespace

FrameAnswer::~FrameAnswer() { util::secure_wipe(response.data(), response.size()); }

void send_reader_function(platform::Handle device, std::uint32_t function, std::uint32_t reader_id,
                          std::uint32_t word12, FrameAnswer& answer) {
    Frame frame;
    util::ByteWriter w(frame.bytes);
    w.le32(function).le32(0).le32(reader_id).le32(word12);
    exchange(device, frame, answer);
}

void send_apdu(platform::Handle device, std::uint32_t reader_id, const Apdu& apdu, FrameAnswer& answer) {
    // Lc is one byte, so 255 bytes of data still go out and 256 are refused with invalid
    // parameter.
    if (apdu.data.size() > 255) {
        answer.sent = false;
        answer.windows_error = platform::error_invalid_parameter;
        return;
    }
    Frame frame;
    util::ByteWriter w(frame.bytes);
    w.le32(function_transmit).le32(0).le32(reader_id);
    // Bytes 12..19 hold two zero bytes, CLA, INS, P1, P2, Lc and Le, and the command data start at
    // byte 20.
    w.u8(0).u8(0).u8(apdu.cla).u8(apdu.ins).u8(apdu.p1).u8(apdu.p2);
    w.u8(static_cast<std::uint8_t>(apdu.data.size())).u8(apdu.le);
    w.seek(offset_data).bytes(apdu.data);
    exchange(device, frame, answer);
}

}  // namespace dvx::token
