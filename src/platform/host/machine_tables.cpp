// The parts of the simulated machine that the simulators lean on wherever they run (the host
// build's machine, and the test-only module dvxcp_sim.dll under Wine): the machine of the process,
// names compared as Windows compares them, the virtual clock with its timers, the device table and
// the message files.
#include <algorithm>
#include <cctype>

#include "platform/host/machine.h"

namespace dvx::host {

namespace {
std::unique_ptr<Machine> g_machine;
}

Machine& install_machine(MachineConfig config) {
    g_machine.reset();
    g_machine = std::make_unique<Machine>(std::move(config));
    return *g_machine;
}

Machine& machine() {
    if (!g_machine) g_machine = std::make_unique<Machine>(MachineConfig{});
    return *g_machine;
}

void uninstall_machine() { g_machine.reset(); }

std::string Machine::upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void Machine::advance(std::uint64_t ms) {
    const std::uint64_t target = now_ms_ + ms;
    while (!timers_.empty() && timers_.begin()->first <= target) {
        auto node = timers_.extract(timers_.begin());
        now_ms_ = std::max(now_ms_, node.key());
        node.mapped()();
    }
    now_ms_ = target;
}

void Machine::at(std::uint64_t delay_ms, std::function<void()> fn) { timers_.emplace(now_ms_ + delay_ms, std::move(fn)); }

void Machine::register_device(const std::string& name, std::shared_ptr<Device> device) {
    devices_[upper(name)] = std::move(device);
}

void Machine::unregister_device(const std::string& name) { devices_.erase(upper(name)); }

std::shared_ptr<Device> Machine::find_device(std::string_view name) const {
    auto it = devices_.find(upper(name));
    return it == devices_.end() ? nullptr : it->second;
}

void Machine::register_message_file(const std::string& path, std::map<std::uint32_t, std::string> texts) {
    message_files_[upper(path)] = std::move(texts);
}

const std::map<std::uint32_t, std::string>* Machine::find_message_file(std::string_view path) const {
    auto it = message_files_.find(upper(path));
    return it == message_files_.end() ? nullptr : &it->second;
}

}  // namespace dvx::host
