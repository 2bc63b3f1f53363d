// The loading process's calls on the provider, as the logon user interface makes them (no
// Windows headers here: the interfaces are the module's own declarations).
#pragma once
#include <cstdint>
#include <functional>

namespace dvxcheck::dryrun {

// The class id and interface id CoCreateInstance is asked for (16-byte GUIDs).
const void* provider_class_id();
const void* provider_interface_id();

// Asks `provider` (an ICredentialProvider) for the logon, unlock and change-password scenarios
// and writes a "scenario ..." line for each through `emit`, with the log's size before and
// after the call; `step` names each call before it is made. Releases the provider.
void ask_scenarios(void* provider, const std::function<std::uint64_t()>& log_size,
                   const std::function<void(const char*)>& emit);

}  // namespace dvxcheck::dryrun
