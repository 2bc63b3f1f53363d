// Scrubs a secret the simulated LSA held (passwords decoded from a request, typed passwords).
#pragma once
#include <string>

#include "crypto/sim_primitives.h"

namespace dvx::sim::lsa {

template <class Ch>
void wipe(std::basic_string<Ch>& s) {
    crypto::cleanse(s.data(), s.capacity() * sizeof(Ch));
    s.clear();
}

}  // namespace dvx::sim::lsa
