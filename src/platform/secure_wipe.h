// The one scrub primitive for secrets, at the bottom of the layers so that every layer (the
// Windows adapters too) can use it: the compiler may not drop these stores.
#pragma once
#include <cstddef>

namespace dvx::platform {

void secure_wipe(void* data, std::size_t size);

}  // namespace dvx::platform
