// The loading process's own questions, asked with the product's code linked into dvxcheck after
// the provider was released: the security driver's generation (the product's own query) and,
// when the authentication factors in force include the finger, whether the fingerprint
// framework the module would use can be loaded, its sensor module loaded and attached and
// then detached and released again.
#pragma once
#include <functional>

namespace dvxcheck::dryrun {

// Writes a "generation", a "factors" and (where the finger is needed) a "framework" line
// through `emit` (see read_child_report).
void ask_driver_and_framework(const std::function<void(const char*)>& emit);

}  // namespace dvxcheck::dryrun
