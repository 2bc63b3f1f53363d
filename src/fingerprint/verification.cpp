// Until the framework binding is in place no verification can run: the framework answers
// 0xFFFFFFFF, as a missing framework library does.
#include "fingerprint/verification.h"

namespace dvx::fingerprint {

std::uint32_t verify_fingerprint(int* match, int /*use_cache*/) {
    if (match) *match = 0;
    return 0xFFFFFFFF;
}

}  // namespace dvx::fingerprint
