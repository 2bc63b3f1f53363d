// The token reader as the harnesses present it, two ways:
//
// ScriptedReader: every card command is answered from the input alone (the reader session
// functions succeed). Per command: a selector byte (0xFF: DeviceIoControl fails; 0xF0 to 0xFE:
// that reader status, low nibble; else odd: status word 90 00; else two status word bytes
// follow), a length byte n and n response bytes. card_answer() writes that encoding, so a seed
// generator and the harness agree on it.
//
// PerturbedReader: the simulated reader and its card answer every frame as the real ones would,
// and the input decides, frame by frame, what reaches the product instead. One byte per frame
// (its low three bits; the rest of the input follows in order):
//   0  the simulator's answer as it is
//   1  DeviceIoControl fails, with a Windows error picked by the next byte; the reader sees nothing
//   2  a reader status (next byte, low nibble) and nothing else; the reader sees nothing
//   3  card commands: the card's answer with its status word replaced (two bytes)
//   4  card commands: the card's answer with n response bytes replaced from offset o (o, n, bytes)
//   5  card commands: an answer made of input bytes only (status word, n, n bytes); the card sees
//      nothing
//   6  card commands: the card's answer with up to 7 response bytes changed (offset, xor pairs)
//   7  the card leaves the reader before the frame is processed
// Reader session functions (select, lock, power...) take 3 to 6 as 0. An input that runs out
// leaves every later answer as the simulator gave it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_setup.h"
#include "platform/host/machine.h"
#include "util/bytes.h"

namespace fuzz {

inline constexpr std::size_t frame_size = 548;
inline constexpr std::size_t frame_status = 4;
inline constexpr std::size_t frame_sw = 12;
inline constexpr std::size_t frame_response = 276;
inline constexpr std::uint32_t function_transmit = 9;

// One answer of a ScriptedReader, appended to `out`.
enum class Answer { ok, status_word, reader_status, failed_call };
inline void card_answer(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> response,
                        Answer kind = Answer::ok, std::uint16_t value = 0x9000) {
    switch (kind) {
        case Answer::ok: out.push_back(0x01); break;
        case Answer::status_word:
            out.push_back(0x00);
            out.push_back(static_cast<std::uint8_t>(value >> 8));
            out.push_back(static_cast<std::uint8_t>(value));
            break;
        case Answer::reader_status: out.push_back(static_cast<std::uint8_t>(0xF0 | (value & 0x0F))); break;
        case Answer::failed_call: out.push_back(0xFF); return;
    }
    out.push_back(static_cast<std::uint8_t>(response.size()));
    out.insert(out.end(), response.begin(), response.end());
}

// A reader whose card answers come from the input; every other frame succeeds.
class ScriptedReader : public dvx::host::Device {
public:
    void begin(Cursor* cursor) { cursor_ = cursor; }
    std::unique_ptr<dvx::host::DeviceConnection> open(std::uint32_t*) override {
        return std::make_unique<Connection>(*this);
    }

private:
    class Connection : public dvx::host::DeviceConnection {
    public:
        explicit Connection(ScriptedReader& r) : r_(r) {}
        bool control(std::uint32_t, std::span<std::uint8_t> f, std::uint32_t* error) override {
            return r_.answer(f, error);
        }

    private:
        ScriptedReader& r_;
    };

    bool answer(std::span<std::uint8_t> f, std::uint32_t* error) {
        if (f.size() < frame_size) return false;
        if (dvx::util::load_le32(f.data()) != function_transmit) {
            dvx::util::store_le32(f.data() + frame_status, 0);
            return true;
        }
        Cursor& in = *cursor_;
        const std::uint8_t selector = in.byte();
        if (selector == 0xFF) {
            *error = 31;
            return false;
        }
        dvx::util::store_le32(f.data() + frame_status, selector >= 0xF0 ? selector & 0x0Fu : 0u);
        f[frame_sw] = selector & 1 ? 0x90 : in.byte();
        f[frame_sw + 1] = selector & 1 ? 0x00 : in.byte();
        const std::size_t n = in.byte();
        in.fill(f.subspan(frame_response, n));
        return true;
    }

    Cursor* cursor_ = nullptr;
};

// The simulated reader behind a layer that changes its answers where the input says.
class PerturbedReader : public Interposer<PerturbedReader> {
public:
    // `real` is the reader simulator (a dvx::sim::reader::ReaderSim) and `remove` pulls its card.
    PerturbedReader(std::shared_ptr<dvx::host::Device> real, void (*remove)(dvx::host::Device&))
        : real_(std::move(real)), remove_(remove) {}
    void begin(Cursor* cursor) { cursor_ = cursor; }

private:
    friend class Interposer<PerturbedReader>;
    dvx::host::Device& simulator() { return *real_; }

    bool answer(dvx::host::DeviceConnection& inner, std::uint32_t code, std::span<std::uint8_t> f,
                std::uint32_t* error) {
        const std::uint8_t op = cursor_ ? static_cast<std::uint8_t>(cursor_->byte() % 8) : std::uint8_t{0};
        if (op == 0 || f.size() < frame_size) return inner.control(code, f, error);
        Cursor& in = *cursor_;
        const bool transmit = dvx::util::load_le32(f.data()) == function_transmit;
        switch (op) {
            case 1: *error = windows_error(in); return false;
            case 2: dvx::util::store_le32(f.data() + frame_status, in.byte() % 16 + 1u); return true;
            case 5:
                if (!transmit) break;
                dvx::util::store_le32(f.data() + frame_status, 0);
                f[frame_sw] = in.byte();
                f[frame_sw + 1] = in.byte();
                in.fill(f.subspan(frame_response, in.byte()));
                return true;
            case 7: remove_(*real_); break;
            default: break;
        }
        if (!inner.control(code, f, error)) return false;
        if (!transmit) return true;
        const auto response = f.subspan(frame_response, 256);
        switch (op) {
            case 3: f[frame_sw] = in.byte(); f[frame_sw + 1] = in.byte(); break;
            case 4: {
                const std::size_t at = in.byte();
                in.fill(response.subspan(at, std::min<std::size_t>(in.byte(), response.size() - at)));
                break;
            }
            case 6:
                for (int k = in.byte() % 8; k > 0; --k) {
                    const std::size_t at = in.byte();
                    response[at] ^= in.byte();
                }
                break;
            default: break;
        }
        return true;
    }

    std::shared_ptr<dvx::host::Device> real_;
    void (*remove_)(dvx::host::Device&);
    Cursor* cursor_ = nullptr;
};

}  // namespace fuzz
