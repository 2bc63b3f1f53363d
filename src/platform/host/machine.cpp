// The simulated machine: facts, clock, devices, modules, libraries and message files.
#include "platform/host/machine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/host/registry_store.h"

namespace dvx::host {

Machine::Machine(MachineConfig config) : config_(std::move(config)) {
    if (config_.folder.empty()) {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char templ[] = "/tmp/dvxmachine.XXXXXX";
        const char* made = mkdtemp(templ);
        // When mkdtemp fails, the machine falls back to /tmp but does not own it, so the
        // destructor never removes it.
        folder_ = made ? made : "/tmp";
        own_folder_ = made != nullptr;
    } else {
        folder_ = config_.folder;
        std::filesystem::create_directories(folder_);
    }
    std::filesystem::create_directories(folder_ + "/c/windows/system32/drivers");
    // An empty file name gives a registry that lives only in memory: its save writes nothing and
    // returns 0.
    std::string registry_file = config_.persistent_registry ? folder_ + "/registry.txt" : std::string();
    registry_ = std::make_unique<Registry>(registry_file);
    env_["SYSTEMROOT"] = "C:\\Windows";
    env_["WINDIR"] = "C:\\Windows";
    env_["SYSTEMDRIVE"] = "C:";
    env_["PROGRAMDATA"] = "C:\\ProgramData";
    env_["TEMP"] = "C:\\Windows\\Temp";
    env_["COMPUTERNAME"] = config_.computer_name;
}

Machine::~Machine() {
    // Timers and devices are released here, before the folder is removed and before the members,
    // port states included, are destroyed.
    timers_.clear();
    devices_.clear();
    if (own_folder_) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

void Machine::set_process(std::uint32_t process_id, std::uint32_t thread_id) {
    config_.process_id = process_id;
    config_.thread_id = thread_id;
}

std::string Machine::environment(const std::string& name) const {
    // set_environment stores names upper-cased, so lookups ignore case; an unknown name gives an
    // empty string.
    auto it = env_.find(upper(name));
    return it == env_.end() ? std::string() : it->second;
}

platform::Handle Machine::register_module(ModuleInfo info) {
    // Handles step by 0x10000 from 0x10000000, so the first three are 0x10000000, 0x10010000 and
    // 0x10020000.
    const platform::Handle h = next_module_;
    next_module_ += 0x10000;
    modules_[h] = std::move(info);
    return h;
}
const ModuleInfo* Machine::module_by_handle(platform::Handle h) const {
    auto it = modules_.find(h);
    return it == modules_.end() ? nullptr : &it->second;
}
const ModuleInfo* Machine::module_by_path(std::string_view path) const {
    const std::string key = upper(path);
    // A linear scan that compares both paths upper-cased.
    for (const auto& [h, m] : modules_)
        if (upper(m.path) == key) return &m;
    return nullptr;
}

void Machine::register_library(const std::string& name, std::map<std::string, void*> symbols) {
    libraries_[upper(name)] = std::move(symbols);
}
const std::map<std::string, void*>* Machine::find_library(std::string_view name) const {
    auto it = libraries_.find(upper(name));
    return it == libraries_.end() ? nullptr : &it->second;
}

std::string Machine::host_path(std::string_view windows_path) const {
    // Case-insensitive like Windows: everything below the machine folder is lower case.
    std::string p;
    // Example: "C:\Windows\..\Temp\A.txt" becomes "c:/windows/../temp/a.txt". The drive gives
    // "<folder>/c", and the pieces "windows", "temp" and "a.txt" are appended, giving
    // "<folder>/c/windows/temp/a.txt". A path without a drive letter lands under "c".
    for (char c : windows_path) p += c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string drive = "c";
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        drive = p.substr(0, 1);
        p = p.substr(2);
    }
    // Keep every path inside the machine: ".." and "." pieces are dropped.
    std::string out = folder_ + "/" + drive;
    std::size_t start = 0;
    // Using <= lets the loop read the last piece after the final slash; empty pieces from doubled
    // or trailing slashes are skipped.
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string piece = p.substr(start, end - start);
        if (!piece.empty() && piece != "." && piece != "..") out += "/" + piece;
        start = end + 1;
    }
    return out;
}

std::uint32_t Machine::save_registry() const { return registry_->save(); }

void Machine::reboot() {
    registry_->drop_volatile();
    registry_->save();
    // The wall clock keeps its value across the reboot: with offset 1000 and 500 ms since boot it
    // reads 1500 both before and after.
    wall_offset_ms_ += now_ms_;
    now_ms_ = 0;
    timers_.clear();
}

}  // namespace dvx::host
