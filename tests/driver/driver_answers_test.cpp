// Runs the driver-answers fuzz harness over pseudo-random answers in the ordinary (sanitized)
// test build: whatever the driver answers, nothing is read or written past a buffer and no
// handle, buffer address or temporary buffer is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/host/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(DriverAnswers, ArbitraryAnswersStayInsideTheirBuffers) {
    dvx::host::install_machine();
    std::mt19937 random(20261204);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> answers(random() % 6000);
        for (auto& b : answers) b = static_cast<std::uint8_t>(random());
        LLVMFuzzerTestOneInput(answers.data(), answers.size());
        ASSERT_EQ(0u, dvx::host::open_device_handles()) << round;
        ASSERT_EQ(0u, dvx::host::task_memory_blocks()) << round;
        ASSERT_EQ(0u, dvx::host::live_buffer_addresses()) << round;
    }
    dvx::host::uninstall_machine();
}

}  // namespace
