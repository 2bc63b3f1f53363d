// Answers a real driver should never give, from a small scripted device: the product refuses
// them instead of reading or handing out more than its buffers hold.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "diag/error_text.h"
#include "driver/crypto/crypto_services.h"
#include "driver/transport/driver_state.h"
#include "driver/queries/queries.h"
#include "driver/transport/request_block.h"
#include "platform/com_memory.h"
#include "platform/host/machine.h"
#include "util/bytes.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;
using Bytes = std::vector<std::uint8_t>;
using dvx::util::load_le16;
using dvx::util::load_le32;
using dvx::util::store_le16;
using dvx::util::store_le32;

// Answers process-id requests itself and hands every other request to `answer`.
using Answer = std::function<void(std::span<std::uint8_t> block)>;

class ScriptedDevice : public dvx::host::Device {
public:
    explicit ScriptedDevice(Answer answer) : answer_(std::move(answer)) {}
    std::unique_ptr<dvx::host::DeviceConnection> open(std::uint32_t*) override {
        struct Connection : dvx::host::DeviceConnection {
            Answer* answer;
            bool control(std::uint32_t, std::span<std::uint8_t> block, std::uint32_t*) override {
                const std::uint32_t command = load_le32(block.data());
                store_le32(block.data() + 4, 0);
                if (command == drv::QRVSEC_ASSIGN_PROCESS_ID) store_le32(block.data() + 8, 0x1234);
                if (command != drv::QRVSEC_ASSIGN_PROCESS_ID && command != drv::QRVSEC_RELEASE_PROCESS_ID)
                    (*answer)(block);
                return true;
            }
        };
        auto connection = std::make_unique<Connection>();
        connection->answer = &answer_;
        return connection;
    }

private:
    Answer answer_;
};

// The buffer a tag query names, filled with `fill` and the value length `length`.
Answer tag_answer(std::uint16_t length, std::uint8_t fill) {
    return [=](std::span<std::uint8_t> block) {
        const std::uint16_t capacity = load_le16(block.data() + 10);
        auto buffer = dvx::host::resolve_buffer(load_le32(block.data() + 12), capacity);
        std::memset(buffer.data(), fill, buffer.size());
        store_le16(buffer.data() + 2, length);
    };
}

class MalformedAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        drv::reset_driver_state();
        dvx::host::install_machine();
    }
    void TearDown() override {
        drv::reset_driver_state();
        dvx::host::uninstall_machine();
    }
    void script(Answer answer) {
        dvx::host::machine().register_device(drv::security_device_name, std::make_shared<ScriptedDevice>(answer));
    }
};

TEST_F(MalformedAnswersTest, UserIdIsAlwaysTerminated) {
    script(tag_answer(17, 'A'));  // no terminator after the 16 characters
    char user_id[17];
    EXPECT_EQ(0u, drv::get_user_id(user_id));
    EXPECT_STREQ("AAAAAAAAAAAAAAAA", user_id);
}

// Values are read at fixed offsets of the product's own buffer, so a value length word larger
// than that buffer (a driver may report the record's full size) does not refuse the answer.
TEST_F(MalformedAnswersTest, ValueLengthWordLargerThanTheBufferIsNotTrusted) {
    script(tag_answer(0xFFFF, 0x11));
    std::array<std::uint32_t, 2> words{};
    EXPECT_TRUE(drv::get_policy(words));
    EXPECT_EQ((std::array<std::uint32_t, 2>{0x11111111, 0x11111111}), words);
    char id[17];
    EXPECT_EQ(0u, drv::get_user_id(id));
    EXPECT_STREQ("\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11", id);
    std::array<std::uint8_t, 16> key{};
    EXPECT_EQ(0u, drv::dvx_get_logon_verifier(nullptr, nullptr, key.data()));
    EXPECT_EQ(0x11, key[15]);
}

TEST_F(MalformedAnswersTest, FingerprintDataLargerThanTheBufferIsRefused) {
    script([](std::span<std::uint8_t> block) { store_le32(block.data() + 12, 5000); });
    std::array<std::uint8_t, 64> buffer{};
    std::uint32_t size = buffer.size();
    EXPECT_EQ(drv::status_invalid_data, drv::load_fingerprint_data(buffer.data(), &size));
    EXPECT_EQ(0u, size);
}

// A crypto answer of success that wrote nothing: the output is zeros, never what the memory
// of the answer buffer held before (here a block of the same size just freed, which the
// allocator hands out again).
TEST_F(MalformedAnswersTest, CryptoAnswerThatWritesNothingGivesZeros) {
    script([](std::span<std::uint8_t> block) {
        if (load_le32(block.data()) == drv::QRVSEC_CRYPTO_OPERATION) store_le32(block.data() + 16, 0);
    });
    constexpr std::size_t size = 32;
    const Bytes key(8, 1), iv(8, 0), data(size, 2);
    const std::function<bool(Bytes&)> operations[] = {
        [&](Bytes& out) { return drv::des_encrypt(data, key, iv, 0, out); },
        [&](Bytes& out) { return drv::generate_random(out); },
    };
    for (const auto& operation : operations) {
        void* stale = dvx::platform::task_mem_alloc(size);
        ASSERT_NE(nullptr, stale);
        std::memset(stale, 0xA5, size);
        dvx::platform::task_mem_free(stale);
        Bytes out(size, 0xEE);
        EXPECT_TRUE(operation(out));
        EXPECT_EQ(Bytes(size, 0), out);
    }
}

}  // namespace
}  // namespace driver_test
