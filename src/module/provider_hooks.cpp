/*
 * Holds a single copy of the provider's hooks. set_provider_hooks copies the whole set, so a field
 * left null clears that hook.
 */
#include "module/provider_hooks.h"

namespace dvx::module {

namespace {
ProviderHooks g_hooks{};
}  // namespace

void set_provider_hooks(const ProviderHooks& hooks) { g_hooks = hooks; }

const ProviderHooks& provider_hooks() { return g_hooks; }

}  // namespace dvx::module
