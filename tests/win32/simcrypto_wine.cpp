// Wine test of the simulators' crypto seam on its Windows CNG backend: the known answers and round
// trips that the host test checks through OpenSSL (tests/sim/crypto_vectors.h), here through
// bcrypt. A primitive CNG cannot do answers "not supported": that is accepted only for deriving a
// public point from a private scalar (CNG has no call for it) and for ECDH (Wine's bcrypt has no
// secret agreement); everything else must give the recorded answer.
//
//   dvx_simcrypto_wine.exe
#include <cstdio>

#include "crypto_vectors_check.h"
#include "smoke_report.h"

using dvx::smoke::check;
namespace v = dvx::sim::crypto::vectors;

namespace {

bool may_be_unsupported(v::Kind k) { return k == v::Kind::derivation || k == v::Kind::shared; }

}  // namespace

int main() {
    int unsupported = 0;
    for (const auto& o : v::run_all()) {
        if (o.status == dvx::sim::crypto::Status::not_supported && may_be_unsupported(o.kind)) {
            ++unsupported;
            check(true, "%s: not supported by this CNG", o.name.c_str());
        } else {
            check(o.passed(), "%s", o.line().c_str());
        }
    }
    std::printf("primitives answering \"not supported\": %d\n", unsupported);
    return dvx::smoke::finish();
}
