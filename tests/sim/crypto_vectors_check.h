// Runs the known answers of crypto_vectors.h and a few round trips through whichever backend of
// the simulators' crypto seam is linked; the host test and the Wine test judge the outcomes.
#pragma once
#include <string>
#include <vector>

#include "crypto/sim_primitives.h"

namespace dvx::sim::crypto::vectors {

enum class Kind { cipher, digest, random, public_check, derivation, generation, signature, shared };

struct Outcome {
    std::string name;
    Kind kind;
    Status expected;
    Status status;
    bool matches;  // the output is the recorded one (always true when there is no output to compare)
    bool passed() const { return status == expected && matches; }
    std::string line() const;  // "name: expected ok, got ok, output differs"
};

std::vector<Outcome> run_all();

}  // namespace dvx::sim::crypto::vectors
