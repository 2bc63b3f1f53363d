// The guard of the module's boundaries (exported functions, COM methods): nothing is thrown
// across them. f runs as it is; an exception (in practice an allocation failure) becomes
// `on_failure`, the caller's out-of-memory status.
#pragma once

namespace dvx::util {

template <class F, class R>
auto guarded(F&& f, R on_failure) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        return static_cast<decltype(f())>(on_failure);
    }
}

}  // namespace dvx::util
