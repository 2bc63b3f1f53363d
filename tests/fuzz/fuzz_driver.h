// The security driver as the harnesses present it: the simulated driver answers every request
// as the real one would, and the fuzzer's bytes decide, request by request, what reaches the
// product instead. An input that runs out leaves every later answer as the simulator gave it, so
// a short input reaches the success paths and each byte spent is a fault placed where it counts.
//
// Per request one byte chooses (its low three bits; the rest of the input follows in order):
//   0  the simulator's answer as it is
//   1  DeviceIoControl fails, with a Windows error picked by the next byte; the driver sees nothing
//   2  the simulator's answer with the status word replaced (4 bytes)
//   3  the simulator's answer with the n output bytes behind the status replaced (n: next byte)
//   4  the simulator's answer with a buffer the request names overwritten: the next byte picks
//      the buffer, the one after caps the bytes taken from the input (the buffer's room caps them
//      too)
//   5  the simulator's answer with one 32-bit word of the first 128 bytes replaced (a length, a
//      count, a handle): the next byte picks the word, four bytes give its value
//   6  an answer made of input bytes only: the driver sees nothing; the status and the fields
//      behind it come from the input (their count from the next byte), and so does every buffer
//      the request names
//   7  the simulator's answer with up to 7 bytes of the first 256 changed (offset, xor pairs)
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_setup.h"
#include "platform/host/machine.h"
#include "secdrv/secdrv_sim.h"
#include "util/bytes.h"

namespace fuzz {

namespace driver_sim = dvx::sim::secdrv;

class PerturbedDriver : public Interposer<PerturbedDriver> {
public:
    explicit PerturbedDriver(driver_sim::Config config)
        : config_(config), without_disks_(config), real_(std::make_shared<driver_sim::SecurityDriver>(std::move(config))) {
        without_disks_.disks.clear();
    }

    // Installs the driver under "\\.\DuvidOR", with the message table of its driver file.
    static std::shared_ptr<PerturbedDriver> install(driver_sim::Config config) {
        auto self = std::make_shared<PerturbedDriver>(std::move(config));
        dvx::host::machine().register_message_file(driver_sim::driver_file, driver_sim::message_table());
        dvx::host::machine().register_device(driver_sim::device_name, self);
        return self;
    }

    // The start of an input: the driver as it was configured, the answers taken from `cursor`.
    // The disks (tens of kilobytes) are copied back only after a request wrote to them.
    void begin(Cursor* cursor) {
        driver_sim::Config& live = real_->config();
        const std::uint64_t writes = real_->requests(driver_sim::QRVSEC_WRITE_DISK_RAW_SECTORS);
        auto disks = std::move(live.disks);
        live = without_disks_;
        live.disks = writes != disk_writes_ ? config_.disks : std::move(disks);
        disk_writes_ = writes;
        real_->clear_log();
        cursor_ = cursor;
    }
    driver_sim::SecurityDriver& real() { return *real_; }

    // Keeps the 32-bit word at `offset` of every answer to `command` at or below `most` (taken
    // modulo most + 1), whatever the input made of it.
    void limit_word(std::uint32_t command, std::size_t offset, std::uint32_t most) {
        limits_.push_back({command, offset, most});
    }
    // Handles, process ids, locks and contexts the product left behind with the simulator.
    std::size_t leftovers() const {
        return real_->open_handles() + real_->live_pids() + real_->held_locks() + real_->live_contexts() +
               real_->open_disks();
    }

private:
    friend class Interposer<PerturbedDriver>;
    dvx::host::Device& simulator() { return *real_; }

    // Words of the block that name a writable buffer of the process.
    static std::vector<std::uint32_t> named_buffers(std::span<const std::uint8_t> block) {
        std::vector<std::uint32_t> found;
        for (std::size_t at = 8; at + 4 <= std::min<std::size_t>(block.size(), 128); at += 2) {
            const std::uint32_t address = dvx::util::load_le32(block.data() + at);
            if (address != 0 && !dvx::host::resolve_buffer(address, 1).empty() &&
                dvx::host::buffer_is_writable(address))
                found.push_back(address);
        }
        return found;
    }

    // The largest part of the buffer at `address`, up to `wanted` bytes, that the process owns.
    static std::span<std::uint8_t> room(std::uint32_t address, std::uint32_t wanted) {
        while (wanted > 0) {
            auto span = dvx::host::resolve_buffer(address, wanted);
            if (!span.empty()) return span;
            wanted /= 2;
        }
        return {};
    }

    void overwrite_buffer(std::span<std::uint8_t> block, std::uint8_t pick, std::uint32_t wanted) {
        const auto buffers = named_buffers(block);
        if (buffers.empty()) return;
        cursor_->fill(room(buffers[pick % buffers.size()], wanted));
    }

    bool answer(dvx::host::DeviceConnection& inner, std::uint32_t code, std::span<std::uint8_t> block,
                std::uint32_t* error) {
        const std::uint32_t command = block.size() >= 4 ? dvx::util::load_le32(block.data()) : 0;
        const bool answered = perturb(inner, code, block, error);
        for (const Limit& limit : limits_) {
            if (!answered || limit.command != command || limit.offset + 4 > block.size()) continue;
            const std::uint32_t value = dvx::util::load_le32(block.data() + limit.offset);
            if (value > limit.most) dvx::util::store_le32(block.data() + limit.offset, value % (limit.most + 1));
        }
        return answered;
    }

    bool perturb(dvx::host::DeviceConnection& inner, std::uint32_t code, std::span<std::uint8_t> block,
                 std::uint32_t* error) {
        const std::uint8_t op = cursor_ ? cursor_->byte() : 0;
        if (!cursor_ || op % 8 == 0) return inner.control(code, block, error);
        Cursor& in = *cursor_;
        switch (op % 8) {
            case 1:
                *error = windows_error(in);
                return false;
            case 6: {
                const std::size_t n = std::min<std::size_t>(in.byte(), block.size() - 4);
                for (const std::uint32_t address : named_buffers(block)) in.fill(room(address, 4096));
                in.fill(block.subspan(4, n));
                return true;
            }
            default: break;
        }
        if (!inner.control(code, block, error)) return false;
        switch (op % 8) {
            case 2: dvx::util::store_le32(block.data() + 4, in.le32()); break;
            case 3: in.fill(block.subspan(8, std::min<std::size_t>(in.byte(), block.size() - 8))); break;
            case 4: {
                const std::uint8_t pick = in.byte();
                overwrite_buffer(block, pick, in.byte());
                break;
            }
            case 5: {
                const std::size_t at = (in.byte() % 32) * 4u;
                if (at + 4 <= block.size()) dvx::util::store_le32(block.data() + at, in.le32());
                break;
            }
            case 7:
                for (int k = in.byte() % 8; k > 0; --k) {
                    const std::size_t at = in.byte();
                    const std::uint8_t value = in.byte();
                    if (at < block.size()) block[at] ^= value;
                }
                break;
            default: break;
        }
        return true;
    }

    driver_sim::Config config_;
    driver_sim::Config without_disks_;
    std::shared_ptr<driver_sim::SecurityDriver> real_;
    std::uint64_t disk_writes_ = 0;
    Cursor* cursor_ = nullptr;
    struct Limit {
        std::uint32_t command;
        std::size_t offset;
        std::uint32_t most;
    };
    std::vector<Limit> limits_;
};

}  // namespace fuzz
