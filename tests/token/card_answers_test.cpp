// Runs the FCI and protected-read fuzz harnesses over their seed corpora and pseudo-random
// answers in the ordinary (sanitized) test build: whatever the card answers, nothing is read or
// written past a buffer and no handle is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "driver/transport/driver_state.h"
#include "platform/host/machine.h"
#include "token/token_state.h"

int fuzz_fci_one(const std::uint8_t* data, std::size_t size);
int fuzz_sm_read_one(const std::uint8_t* data, std::size_t size);
int fuzz_password_record_one(const std::uint8_t* data, std::size_t size);

namespace {

using Harness = int (*)(const std::uint8_t*, std::size_t);

void run_corpus_and_random(Harness harness, const char* corpus, std::size_t max_size, int rounds) {
    dvx::host::install_machine();
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(DVX_FUZZ_CORPUS) + "/" + corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        harness(bytes.data(), bytes.size());
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
    std::mt19937 random(20261212);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::uint8_t> input(random() % max_size);
        for (auto& b : input) b = static_cast<std::uint8_t>(random());
        harness(input.data(), input.size());
        ASSERT_EQ(0u, dvx::host::open_device_handles()) << round;
        ASSERT_EQ(0u, dvx::host::live_buffer_addresses()) << round;
    }
    dvx::token::reset_token_state();
    dvx::driver::reset_driver_state();
    dvx::host::uninstall_machine();
}

TEST(CardAnswers, ArbitraryFciStaysInsideTheAnswer) { run_corpus_and_random(fuzz_fci_one, "fci", 80, 2000); }

TEST(CardAnswers, ArbitraryPasswordRecordsParseOnlyWhole) {
    run_corpus_and_random(fuzz_password_record_one, "password_record", 160, 2000);
}

TEST(CardAnswers, ArbitraryProtectedReadAnswersStayInsideTheirBuffers) {
    run_corpus_and_random(fuzz_sm_read_one, "sm_read", 3000, 300);
}

}  // namespace
