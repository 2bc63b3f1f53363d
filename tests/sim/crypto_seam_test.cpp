// The simulators' crypto seam on the host (OpenSSL backend) against the known answers that the
// Wine test checks against the CNG backend.
#include <gtest/gtest.h>

#include "crypto_vectors_check.h"

namespace dvx::sim::crypto::vectors {
namespace {

TEST(CryptoSeam, EveryKnownAnswerAndRoundTripHolds) {
    const auto outcomes = run_all();
    ASSERT_FALSE(outcomes.empty());
    for (const auto& o : outcomes) EXPECT_TRUE(o.passed()) << o.line();
}

}  // namespace
}  // namespace dvx::sim::crypto::vectors
