// libFuzzer harness: a token reader whose every card answer comes from the fuzzer's bytes, under
// the protected reads of secure messaging (one piece and the chunked form) and the SELECT with
// file control information. The security driver simulator does the driver's DES. Whatever the
// card answers (lengths, padding, cryptograms, status words), nothing is read or written past a
// buffer and the session leaves no handle behind.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_setup.h"
#include "diag/error_text.h"
#include "driver/transport/driver_state.h"
#include "platform/files.h"
#include "platform/host/machine.h"
#include "secdrv/secdrv_sim.h"
#include "token/card_commands.h"
#include "token/card_session.h"
#include "token/reader_channel.h"
#include "token/secure_messaging.h"
#include "token/token_state.h"
#include "util/bytes.h"

namespace {

constexpr std::size_t frame_size = 548;

using fuzz::fail_if;

class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    void fill(std::span<std::uint8_t> out) {
        const std::size_t n = std::min(out.size(), size_ - std::min(offset_, size_));
        std::copy_n(data_ + offset_, n, out.begin());
        offset_ += n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Session functions succeed; each card command takes its answer from the cursor: a selector
// byte (0xFF: DeviceIoControl fails; 0xF0-0xFE: that reader status; odd: 90 00; else two status
// word bytes), a length byte and that many response bytes.
class FuzzReader : public dvx::host::Device, public dvx::host::DeviceConnection {
public:
    explicit FuzzReader(std::shared_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}
    std::unique_ptr<dvx::host::DeviceConnection> open(std::uint32_t*) override {
        return std::make_unique<Forward>(*this);
    }
    bool control(std::uint32_t, std::span<std::uint8_t> f, std::uint32_t* error) override {
        if (f.size() < frame_size) return false;
        if (dvx::util::load_le32(f.data()) != 9) {
            dvx::util::store_le32(f.data() + 4, 0);
            return true;
        }
        const std::uint8_t selector = cursor_->byte();
        if (selector == 0xFF) {
            *error = 31;
            return false;
        }
        dvx::util::store_le32(f.data() + 4, selector >= 0xF0 ? selector & 0x0Fu : 0u);
        f[12] = selector & 1 ? 0x90 : cursor_->byte();
        f[13] = selector & 1 ? 0x00 : cursor_->byte();
        const std::size_t n = cursor_->byte();
        cursor_->fill(f.subspan(276, n));
        return true;
    }

private:
    class Forward : public dvx::host::DeviceConnection {
    public:
        explicit Forward(FuzzReader& r) : r_(r) {}
        bool control(std::uint32_t code, std::span<std::uint8_t> f, std::uint32_t* error) override {
            return r_.control(code, f, error);
        }

    private:
        FuzzReader& r_;
    };
    std::shared_ptr<Cursor> cursor_;
};

void run_reads(Cursor& parameters) {
    using namespace dvx::token;
    CardSession session;
    fail_if(!session.open() || !session.open_driver());
    const std::array<std::uint8_t, 8> key{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    std::vector<std::uint8_t> one(parameters.byte() % 128 + 1, 0);
    read_binary_sm(session.driver(), session.reader(), 0, 0, key, one);
    std::vector<std::uint8_t> all;
    const std::uint32_t total = parameters.byte() * 3u;
    if (read_binary_sm_chunked(session.driver(), session.reader(), 0, total, key, all)) fail_if(all.size() != total);
    std::uint32_t size = 0;
    const std::uint8_t file[] = {0xCE, 0x1A};
    select_ef(session.reader().handle, session.reader().reader_id, file, &size);
    fail_if(size > 0xFFFF);
    session.end();
}

}  // namespace

int fuzz_sm_read_one(const std::uint8_t* data, std::size_t size) {
    auto& machine = dvx::host::machine();
    if (!machine.find_device(dvx::sim::secdrv::device_name))
        dvx::sim::secdrv::install(dvx::sim::secdrv::demo_config("E-Tessera"));
    auto cursor = std::make_shared<Cursor>(data, size);
    Cursor parameters(data, size);
    machine.register_device(dvx::token::reader_device, std::make_shared<FuzzReader>(cursor));
    dvx::token::reset_token_state();
    dvx::diag::clear_error_text();
    run_reads(parameters);
    fail_if(dvx::host::open_device_handles() != 0);
    machine.unregister_device(dvx::token::reader_device);
    return 0;
}

#ifndef DVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_sm_read_one(data, size);
}
#endif
