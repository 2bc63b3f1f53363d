// One scrub primitive for secrets: the compiler may not drop these stores.
#pragma once
#include <cstddef>
#include <string>

namespace dvx::util {

void secure_wipe(void* data, std::size_t size);

template <class Ch>
void secure_wipe(std::basic_string<Ch>& s) {
    secure_wipe(s.data(), s.capacity() * sizeof(Ch));
    s.clear();
}

}  // namespace dvx::util
