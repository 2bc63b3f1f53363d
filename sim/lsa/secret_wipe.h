// Scrubs a secret the simulated LSA held (passwords decoded from a request, typed passwords).
#pragma once
#include <string>

#include <openssl/crypto.h>

namespace dvx::sim::lsa {

template <class Ch>
void wipe(std::basic_string<Ch>& s) {
    OPENSSL_cleanse(s.data(), s.capacity() * sizeof(Ch));
    s.clear();
}

}  // namespace dvx::sim::lsa
