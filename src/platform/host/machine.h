// The simulated Windows machine behind the host build: registry (optionally kept in a folder,
// volatile keys dropped on reboot), files under the machine's folder, a virtual clock, a device
// table where simulators register, loaded "modules" with their version resources, libraries,
// and the facts a process asks about (ids, names, languages, environment).
//
// Tests install a fresh machine per case; cpsim installs one over a folder so that runs follow
// each other like logons.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/types.h"

namespace dvx::host {

// One open handle on a simulated device. Destroying it is CloseHandle.
class DeviceConnection {
public:
    virtual ~DeviceConnection() = default;
    // One device control; false with *error set for a failed DeviceIoControl.
    virtual bool control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error) = 0;
};

// A device registered under a name such as "\\.\DuvidOR".
class Device {
public:
    virtual ~Device() = default;
    // nullptr with *error set when the open fails.
    virtual std::unique_ptr<DeviceConnection> open(std::uint32_t* error) = 0;
};

struct ModuleInfo {
    std::string path;  // Windows path, e.g. c:\Windows\System32\dvxcp.dll
    bool has_version = false;
    platform::FixedVersion fixed{};
    std::uint16_t language = 0x0409;
    std::uint16_t code_page = 1200;
    std::map<std::string, std::string> strings;  // ProductName, FileVersion, ...
};

struct MachineConfig {
    std::string folder;  // empty: a private temporary folder, removed with the machine
    bool persistent_registry = false;  // keep the registry in <folder>/registry.txt
    std::string computer_name = "DVX-PC";
    std::uint16_t language = 0x0409;  // system default language id
    std::uint32_t process_id = 4242;
    std::uint32_t thread_id = 4243;
};

class Machine {
public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }
    const std::string& folder() const { return folder_; }

    // Facts.
    void set_language(std::uint16_t id) { config_.language = id; }
    void set_process(std::uint32_t process_id, std::uint32_t thread_id);
    void set_computer_name(std::string name) { config_.computer_name = std::move(name); }
    void set_environment(const std::string& name, const std::string& value) { env_[upper(name)] = value; }
    std::string environment(const std::string& name) const;
    // The user logged on in the current Windows session (empty: nobody).
    void set_session_user(std::u16string user, std::u16string domain) {
        session_user_ = std::move(user);
        session_domain_ = std::move(domain);
    }
    const std::u16string& session_user() const { return session_user_; }
    const std::u16string& session_domain() const { return session_domain_; }

    // Clock: virtual milliseconds since the machine started, and the local wall clock.
    std::uint64_t now_ms() const { return now_ms_; }
    void advance(std::uint64_t ms);  // runs due timers in order
    // Runs fn once the virtual clock reaches now + delay (from a sleep or an advance).
    void at(std::uint64_t delay_ms, std::function<void()> fn);
    std::uint64_t sleeps() const { return sleeps_; }
    // The wall clock runs from a fixed start plus this offset plus the time since boot, so a
    // machine kept in a folder can carry its date across runs and reboots.
    void set_wall_clock_offset(std::uint64_t ms) { wall_offset_ms_ = ms; }
    std::uint64_t wall_clock_ms() const { return wall_offset_ms_ + now_ms_; }
    void count_sleep() { ++sleeps_; }

    // Devices.
    void register_device(const std::string& name, std::shared_ptr<Device> device);
    void unregister_device(const std::string& name);
    std::shared_ptr<Device> find_device(std::string_view name) const;

    // Modules and their version resources; libraries with their exported symbols.
    platform::Handle register_module(ModuleInfo info);
    const ModuleInfo* module_by_handle(platform::Handle h) const;
    const ModuleInfo* module_by_path(std::string_view path) const;
    void register_library(const std::string& name, std::map<std::string, void*> symbols);
    const std::map<std::string, void*>* find_library(std::string_view name) const;

    // Message tables of driver files, keyed by Windows path.
    void register_message_file(const std::string& path, std::map<std::uint32_t, std::string> texts);
    const std::map<std::uint32_t, std::string>* find_message_file(std::string_view path) const;

    // Files: Windows path → path inside the machine folder (c:\x\y → <folder>/c/x/y).
    std::string host_path(std::string_view windows_path) const;

    // Registry persistence and reboot.
    // 0, or the Windows error of a failed write of <folder>/registry.txt (the old file is kept).
    std::uint32_t save_registry() const;
    void reboot();  // drops volatile keys; the clock restarts

    struct Registry;
    Registry& registry() { return *registry_; }

    static std::string upper(std::string_view s);

    // What a port keeps per machine (its handle tables), created on first use and gone with the
    // machine, so that a fresh machine starts with no open handle of any kind.
    template <class T>
    T& port_state() {
        std::shared_ptr<void>& slot = port_states_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    MachineConfig config_;
    std::string folder_;
    bool own_folder_ = false;
    std::unique_ptr<Registry> registry_;
    std::map<std::string, std::string> env_;
    std::u16string session_user_, session_domain_;
    std::uint64_t now_ms_ = 0;
    std::uint64_t sleeps_ = 0;
    std::uint64_t wall_offset_ms_ = 0;
    std::multimap<std::uint64_t, std::function<void()>> timers_;
    std::map<std::string, std::shared_ptr<Device>> devices_;
    std::map<platform::Handle, ModuleInfo> modules_;
    platform::Handle next_module_ = 0x10000000;
    std::map<std::string, std::map<std::string, void*>> libraries_;
    std::map<std::string, std::map<std::uint32_t, std::string>> message_files_;
    // Last, so that open handles go before the devices and the registry they refer to.
    std::map<std::type_index, std::shared_ptr<void>> port_states_;
};

// The machine the platform adapters act on. Installing replaces the previous one.
Machine& install_machine(MachineConfig config = {});
Machine& machine();
void uninstall_machine();

// Buffer addresses a simulated driver resolves (bounds-checked): the span registered under
// address, at least length bytes long from its start; empty when no such buffer exists.
std::span<std::uint8_t> resolve_buffer(std::uint32_t address, std::uint32_t length);
bool buffer_is_writable(std::uint32_t address);
std::size_t live_buffer_addresses();

// Counters a test can read to find leaks.
std::size_t open_file_handles();
// The access form the file port was asked for when it created this file; nothing for a file it
// did not create (made before, or outside the port).
std::optional<platform::NewFileAccess> created_file_access(std::string_view windows_path);
std::size_t open_device_handles();
std::size_t open_registry_keys();
std::size_t task_memory_blocks();
// Called with every block of COM task memory just before it is freed (null: none), so that a
// test can look at what the product gives back.
void set_task_memory_free_observer(void (*observer)(const void* block, std::size_t size));

}  // namespace dvx::host
