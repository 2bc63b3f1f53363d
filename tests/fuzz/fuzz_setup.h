// What every libFuzzer harness shares: one fuzz machine per process whose log never reaches the
// disk, the start of each input, and a check that stops the run where a property does not hold.
//
// The log runs whole (header, stamp, prefix, formatting of every line) but its lines go to a
// sink instead of the file, so no line looks the log path up or opens anything: kept in memory
// (a harness that checks what the log holds) or dropped. Debug lines are off unless a harness
// switches them on.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/host/ui_model.h"
#include "platform/registry.h"

namespace fuzz {

enum class Log { dropped, in_memory };

inline void fail_if(bool bad) {
    if (bad) __builtin_trap();
}

// The fuzzer's bytes, read front to back; past the end every read gives zeros (an empty span).
class Cursor {
public:
    Cursor() = default;
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return offset_ >= size_; }
    std::size_t remaining() const { return size_ - std::min(offset_, size_); }
    std::uint8_t byte() { return empty() ? 0 : data_[offset_++]; }
    std::uint16_t le16() {
        const std::uint32_t low = byte();
        return static_cast<std::uint16_t>(low | std::uint32_t{byte()} << 8);
    }
    std::uint32_t le32() {
        const std::uint32_t low = le16();
        return low | std::uint32_t{le16()} << 16;
    }
    // The next n bytes, or as many as are left.
    std::span<const std::uint8_t> take(std::size_t n) {
        n = std::min(n, remaining());
        const std::span<const std::uint8_t> out(data_ + offset_, n);
        offset_ += n;
        return out;
    }
    // Fills the front of `out` with as many bytes as are left (at most out.size()).
    std::size_t fill(std::span<std::uint8_t> out) {
        const auto in = take(out.size());
        std::copy(in.begin(), in.end(), out.begin());
        return in.size();
    }
    std::span<const std::uint8_t> rest() { return take(remaining()); }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
};

// The Windows errors a harness makes a failed DeviceIoControl give, one picked by an input byte.
inline constexpr std::uint32_t windows_errors[] = {31, 5, 6, 87, 1167, 21, 170, 1117};
inline std::uint32_t windows_error(Cursor& in) { return windows_errors[in.byte() % std::size(windows_errors)]; }

// A device that stands in front of a simulator: opening it opens the simulator, and every request
// on the connection goes to `Owner::answer(simulator's connection, code, block, error)`, which
// decides what reaches the product. Owner derives from Interposer<Owner>, names the simulator in
// `simulator()` and makes this class a friend when those two are private.
template <class Owner>
class Interposer : public dvx::host::Device {
public:
    std::unique_ptr<dvx::host::DeviceConnection> open(std::uint32_t* error) override {
        auto inner = owner().simulator().open(error);
        if (!inner) return nullptr;
        return std::make_unique<Connection>(owner(), std::move(inner));
    }

private:
    class Connection : public dvx::host::DeviceConnection {
    public:
        Connection(Owner& owner, std::unique_ptr<dvx::host::DeviceConnection> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        bool control(std::uint32_t code, std::span<std::uint8_t> block, std::uint32_t* error) override {
            return owner_.answer(*inner_, code, block, error);
        }

    private:
        Owner& owner_;
        std::unique_ptr<dvx::host::DeviceConnection> inner_;
    };
    Owner& owner() { return static_cast<Owner&>(*this); }
};

// The lines of the current input when the log is kept in memory.
inline std::string& log_text() {
    static std::string text;
    return text;
}

inline void keep_line(const char* line, std::size_t size) { log_text().append(line, size); }
inline void drop_line(const char*, std::size_t) {}

// Debug lines on or off: the machine-wide switch the log reads at every debug line.
inline void set_debug_lines(bool on) {
    dvx::host::machine().registry().set_dword(dvx::platform::hkey_local_machine, "Software\\Brenhold", "Debug",
                                              on ? 1u : 0u);
}

inline dvx::host::Machine& install_fuzz_machine(Log log = Log::dropped, dvx::host::MachineConfig config = {}) {
    dvx::host::Machine& machine = dvx::host::install_machine(std::move(config));
    dvx::diag::set_log_sink(log == Log::in_memory ? keep_line : drop_line);
    return machine;
}

// The start of each input: an empty log and no error text left from the input before.
inline void begin_input() {
    log_text().clear();
    dvx::diag::clear_error_text();
}

// A registry key with everything below it, taken once and put back after each input, so that
// what one input wrote (accounts, the default user, volatile keys) is gone for the next.
class RegistrySnapshot {
public:
    RegistrySnapshot() = default;
    RegistrySnapshot(std::uint32_t root, std::string path) : root_(root), path_(std::move(path)) {
        if (auto* key = registry().find(root_, path_)) take(path_, *key);
    }
    void restore() const {
        registry().remove_key(root_, path_);
        for (const Saved& saved : keys_) {
            bool created = false;
            std::uint32_t error = 0;
            if (auto* key = registry().create(root_, saved.path, saved.is_volatile, &created, &error))
                key->values = saved.values;
        }
    }

private:
    using Registry = dvx::host::Machine::Registry;
    struct Saved {
        std::string path;
        bool is_volatile;
        std::map<std::string, Registry::Value> values;
    };
    static Registry& registry() { return dvx::host::machine().registry(); }
    void take(const std::string& path, const Registry::Key& key) {
        keys_.push_back({path, key.is_volatile, key.values});
        for (const auto& entry : key.subkeys) take(path + "\\" + entry.second->name, *entry.second);
    }
    std::uint32_t root_ = 0;
    std::string path_;
    std::vector<Saved> keys_;
};

// The end of each input: what the simulated machine recorded of it (the message boxes and
// windows the product showed) goes, so that an input allocates nothing that outlives it and
// libFuzzer's leak check has nothing to look for.
inline void end_input() { dvx::host::reset_ui_model(); }

// True when the log of this input holds `text` as the log writes it (8-bit).
inline bool log_holds(std::string_view text) {
    return !text.empty() && log_text().find(text) != std::string::npos;
}

// How a harness tells a password in the log from text that only looks like one (libFuzzer learns
// what a harness searches the log for, and the log shows what the input makes it show):
//  - a password of the harness's own (a constant) has leaked when the log holds it and the
//    input does not;
//  - a password taken from the input carries the secret mark, a character the harness lets no
//    other text of the input hold: while no other text holds it, a mark in the log is a password
//    in the log.
inline bool leaked(std::string_view password, const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), data ? size : 0);
    return log_holds(password) && input.find(password) == std::string_view::npos;
}
inline constexpr char secret_mark = '\x7F';
inline constexpr char16_t secret_mark16 = u'\x7F';
inline bool log_holds_mark() { return log_text().find(secret_mark) != std::string::npos; }

}  // namespace fuzz
