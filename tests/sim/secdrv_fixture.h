// A fresh host machine with the simulated security driver per test, and small helpers that
// build request blocks and send them through the device port, as the product does.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/host/machine.h"
#include "platform/process.h"
#include "secdrv/secdrv_sim.h"
#include "util/bytes.h"

namespace secdrv_test {

using namespace dvx;
using namespace dvx::sim::secdrv;
using Bytes = std::vector<std::uint8_t>;

// A zero-filled block of request_size bytes with little-endian 32-bit fields. The command goes at
// offset 0 and the status preset at offset 4, where the driver writes its status.
struct Request {
    std::array<std::uint8_t, request_size> b{};
    // The 0xFFFFFFFF default lets a test tell a status the driver wrote apart from one it left
    // untouched.
    explicit Request(std::uint32_t command, std::uint32_t preset = 0xFFFFFFFF) {
        put(0, command);
        put(4, preset);
    }
    void put(std::size_t off, std::uint32_t v) { util::store_le32(b.data() + off, v); }
    void put16(std::size_t off, std::uint16_t v) { util::store_le16(b.data() + off, v); }
    std::uint32_t get(std::size_t off) const { return util::load_le32(b.data() + off); }
    std::uint32_t status() const { return get(4); }
};

// Copies the characters only; no terminator is added.
inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

class SecDrvTest : public ::testing::Test {
protected:
    // Each test gets a newly installed machine and a driver built from the demo config for
    // edition(). `drv` shares that driver with the tests.
    void SetUp() override {
        host::install_machine();
        drv = install(demo_config(edition()));
    }
    // Handles still open are closed before the machine they belong to is uninstalled.
    void TearDown() override {
        for (auto h : handles_) platform::device_close(h);
        host::uninstall_machine();
    }
    // Subclasses override this to run the same tests against another edition's demo config.
    virtual std::string edition() const { return "Software"; }

    // Only valid handles are recorded. A failed open is a non-fatal expectation and returns
    // invalid_handle.
    platform::Handle open() {
        const platform::Handle h = platform::device_open(device_name);
        EXPECT_NE(platform::invalid_handle, h);
        if (h != platform::invalid_handle) handles_.push_back(h);
        return h;
    }
    // Removing the handle first stops TearDown from closing it a second time.
    void close(platform::Handle h) {
        std::erase(handles_, h);
        platform::device_close(h);
    }
    bool send(platform::Handle h, Request& r) { return platform::device_control(h, control_code, r.b); }
    // Sends and returns qrvsec_status (0xDEAD0000 | error when DeviceIoControl failed).
    std::uint32_t run(platform::Handle h, Request& r) { return send(h, r) ? r.status() : 0xDEAD0000 | platform::last_error(); }

    // The driver returns the assigned process id at offset 8.
    std::uint32_t assign_pid(platform::Handle h) {
        Request r(QRVSEC_ASSIGN_PROCESS_ID);
        EXPECT_EQ(0u, run(h, r));
        return r.get(8);
    }
    std::uint32_t release_pid(platform::Handle h, std::uint32_t pid) {
        Request r(QRVSEC_RELEASE_PROCESS_ID);
        r.put(8, pid);
        return run(h, r);
    }

    // Low-level command; returns qrvsec_status, fills the sub status and the produced length.
    std::uint32_t low_level(platform::Handle h, std::uint32_t pid, std::uint32_t sub, std::span<const std::uint8_t> in,
                            Bytes* out, std::uint32_t* sub_status, std::uint32_t* produced = nullptr) {
        platform::BufferAddress in_addr(in.data(), in.size());
        platform::BufferAddress out_addr(std::span<std::uint8_t>(out->data(), out->size()));
        Request r(QRVSEC_LOW_LEVEL_COMMAND, 99);
        r.put(8, pid);
        r.put(12, sub);
        r.put(16, 99);
        r.put(20, static_cast<std::uint32_t>(in.size()));
        r.put(24, static_cast<std::uint32_t>(out->size()));
        r.put(28, in.empty() ? 0 : in_addr.address());
        r.put(32, out->empty() ? 0 : out_addr.address());
        const std::uint32_t s = run(h, r);
        *sub_status = r.get(16);
        if (produced) *produced = r.get(24);
        return s;
    }

    // Tag query into a zeroed buffer of `capacity` bytes.
    std::uint32_t tag_query(platform::Handle h, std::uint16_t tag, Bytes* buffer, std::uint16_t capacity) {
        // The buffer is zeroed to `capacity` bytes. The tag and capacity go as 16-bit fields at
        // offsets 8 and 10, and the buffer's address at offset 12.
        buffer->assign(capacity, 0);
        platform::BufferAddress addr(std::span<std::uint8_t>(buffer->data(), buffer->size()));
        Request r(QRVSEC_GET_DATA_BY_TAG);
        r.put16(8, tag);
        r.put16(10, capacity);
        r.put(12, addr.address());
        return run(h, r);
    }

    // DES / extended DES / random through the crypto envelope; `sub_status` (when given) gets
    // the sub-function status field as the driver left it.
    std::uint32_t des_op(platform::Handle h, std::uint32_t pid, std::uint32_t sub, const Bytes& key, const Bytes& iv,
                         std::uint32_t mode, const Bytes& in, Bytes* out, std::uint32_t* sub_status = nullptr) {
        // `out` is sized to the input length. The sub-status field at offset 16 is preset to
        // 0xFFFFFFFF, and offsets 20 to 27 stay zero.
        out->assign(in.size(), 0);
        platform::BufferAddress k(key.data(), key.size()), v(iv.data(), iv.size()), i(in.data(), in.size());
        platform::BufferAddress o(std::span<std::uint8_t>(out->data(), out->size()));
        Request r(QRVSEC_CRYPTO_OPERATION);
        r.put(8, pid);
        r.put(12, sub);
        r.put(16, 0xFFFFFFFF);
        r.put(28, static_cast<std::uint32_t>(key.size()));
        r.put(32, k.address());
        r.put(36, static_cast<std::uint32_t>(iv.size()));
        r.put(40, v.address());
        r.put(44, mode);
        r.put(48, static_cast<std::uint32_t>(in.size()));
        r.put(52, i.address());
        r.put(56, static_cast<std::uint32_t>(out->size()));
        r.put(60, o.address());
        const std::uint32_t status = run(h, r);
        if (sub_status) *sub_status = r.get(16);
        return status;
    }

    std::shared_ptr<SecurityDriver> drv;

private:
    std::vector<platform::Handle> handles_;
};

}  // namespace secdrv_test
