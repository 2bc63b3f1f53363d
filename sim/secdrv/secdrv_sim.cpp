// The device and its handles: open, one control per request (counted, logged, faults tried,
// then the command's handler), and the clean-up a close does.
#include "secdrv/secdrv_sim.h"

#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

namespace {

// The table is built once on first use by running every group's add function and is shared by all
// connections; lookup is by command code alone.
const HandlerTable& handlers() {
    static const HandlerTable table = [] {
        HandlerTable t;
        add_query_handlers(t);
        add_password_handlers(t);
        add_crypto_handlers(t);
        add_ec_handlers(t);
        add_low_level_handlers(t);
        add_disk_handlers(t);
        return t;
    }();
    return table;
}

// The command goes in the high 32 bits and the sub function in the low 32 bits, so (0x810, 5)
// gives 0x0000081000000005. A sub value of 0 is the slot for the command's total.
std::uint64_t command_key(std::uint32_t command, std::uint32_t sub) {
    return (static_cast<std::uint64_t>(command) << 32) | sub;
}

// Only these two envelope commands carry a sub function, read at offset 12 of the block.
bool has_sub_function(std::uint32_t command) {
    return command == QRVSEC_LOW_LEVEL_COMMAND || command == QRVSEC_CRYPTO_OPERATION;
}

// There is one Connection per open handle. It registers the address of its own HandleState in the
// shared State, so the handles map points only at live connections.
class Connection : public host::DeviceConnection {
public:
    explicit Connection(std::shared_ptr<State> st) : st_(std::move(st)) {
        h_.id = st_->next_handle++;
        st_->handles[h_.id] = &h_;
    }
    // Resources still held at close (pids, locks, EC/BC contexts, disks) are added to reclaimed
    // before the handle leaves the map.
    ~Connection() override {
        State& st = *st_;
        st.reclaimed += h_.pids.size() + h_.sector_locks.size() + (h_.boot_data_lock ? 1 : 0) + h_.ec.size() +
                        h_.bc.size() + h_.disks.size();
        st.handles.erase(h_.id);
    }

    bool control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error) override;

private:
    bool pass_to_reader(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error);

    std::shared_ptr<State> st_;
    HandleState h_;
};

// With no reader set, the request fails with invalid_function. The reader connection is opened on
// first use and cached per handle. If opening fails, it is retried on the next call.
bool Connection::pass_to_reader(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error) {
    if (!st_->reader) {
        *error = win_error::invalid_function;
        return false;
    }
    if (!h_.reader) {
        h_.reader = st_->reader->open(error);
        if (!h_.reader) return false;
    }
    return h_.reader->control(code, inout, error);
}

bool Connection::control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error) {
    State& st = *st_;
    LogEntry entry;
    // The number is taken before any check, so pass-through and rejected requests also count; this
    // is the numbering fail_request matches.
    entry.number = ++st.request_number;
    entry.handle = h_.id;
    entry.control_code = code;
    // The time is recorded before the latency advance, so it marks when the request arrived.
    entry.time_ms = host::machine().now_ms();
    if (st.config.request_latency_ms) host::machine().advance(st.config.request_latency_ms);
    // Foreign control codes are logged with command 0 and bypass counters, faults and handlers.
    if (code != control_code) {
        const bool ok = pass_to_reader(code, inout, error);
        entry.windows_error = ok ? 0 : *error;
        st.log.push_back(entry);
        return ok;
    }
    // A short buffer is logged with its error, but no command counter is bumped.
    if (inout.size() < request_size) {
        *error = win_error::invalid_parameter;
        entry.windows_error = *error;
        st.log.push_back(entry);
        return false;
    }
    // Only the first 870 bytes are seen; any extra bytes are ignored.
    Block blk(inout.first(request_size));
    const std::uint32_t command = blk.command();
    const std::uint32_t sub = has_sub_function(command) ? blk.u32(12) : 0;
    entry.command = command;
    entry.sub_function = sub;
    ++st.per_command[command_key(command, 0)];
    if (has_sub_function(command)) ++st.per_command[command_key(command, sub)];

    // Rules are tried in the order they were added, and the first match decides. Each matching
    // path leaves the loop at once, so the iterator is never advanced after an erase.
    for (auto it = st.faults.begin(); it != st.faults.end(); ++it) {
        const FaultRule& r = *it;
        // A request number of 0 matches every request; an unset command or sub function matches
        // any.
        if (r.request && r.request != entry.number) continue;
        if (r.command && *r.command != command) continue;
        if (r.sub_function && (!has_sub_function(command) || *r.sub_function != sub)) continue;
        // The fault is copied before the erase, since r refers to the erased element.
        Fault f = r.fault;
        if (!f.sticky) st.faults.erase(it);
        // Removal clears only the token bit and ends the loop, so the request then reaches its
        // handler and no further rule is tried for it.
        if (f.kind == Fault::Kind::token_removed) {
            // The request itself then runs against the empty slot.
            st.config.card_status &= ~1u;
            entry.injected = true;
            break;
        }
        // A sub-status fault on a command without a sub function is applied as a plain status.
        if (f.kind == Fault::Kind::sub_status && !has_sub_function(command)) f.kind = Fault::Kind::status;
        entry.injected = true;
        switch (f.kind) {
        // The block stays untouched and DeviceIoControl reports failure.
        case Fault::Kind::windows_error:
            *error = f.value;
            entry.windows_error = f.value;
            st.log.push_back(entry);
            return false;
        case Fault::Kind::status:
            blk.set_status(f.value);
            entry.status = f.value;
            break;
        case Fault::Kind::sub_status:
            blk.set_status(0);
            blk.put_u32(16, f.value);
            // For low-level commands the output length at offset 24 is also zeroed.
            if (command == QRVSEC_LOW_LEVEL_COMMAND) blk.put_u32(24, 0);
            entry.sub_status = f.value;
            break;
        case Fault::Kind::token_removed: break;
        }
        st.log.push_back(entry);
        return true;
    }

    // Unknown commands answer invalid_function.
    std::uint32_t status = status::invalid_function;
    auto handler = handlers().find(command);
    if (handler != handlers().end()) {
        Call call{st, h_, blk};
        status = handler->second(call);
    }
    // The handler's return value becomes qrvsec_status. For envelopes, the sub status the handler
    // left at offset 16 is logged.
    blk.set_status(status);
    entry.status = status;
    if (has_sub_function(command)) entry.sub_status = blk.u32(16);
    st.log.push_back(entry);
    return true;
}

}  // namespace

// Another process's lock counts while virtual time is below its end. The asking handle's own lock
// never makes it busy. After hold_boot_data_lock_elsewhere(500) at t = 1000, it is busy until t =
// 1500.
bool State::boot_data_lock_busy(const HandleState& self) const {
    if (host::machine().now_ms() < config.foreign_boot_data_lock_until_ms) return true;
    for (const auto& [id, h] : handles)
        if (h != &self && h->boot_data_lock) return true;
    return false;
}

// Same as above, but per disk: only another handle's lock on this disk number counts.
bool State::sector_lock_busy(const HandleState& self, std::uint32_t disk) const {
    if (host::machine().now_ms() < config.foreign_sector_lock_until_ms) return true;
    for (const auto& [id, h] : handles)
        if (h != &self && h->sector_locks.count(disk)) return true;
    return false;
}

SecurityDriver::SecurityDriver(Config config) : state_(std::make_shared<State>(std::move(config))) {}
SecurityDriver::~SecurityDriver() = default;

std::unique_ptr<host::DeviceConnection> SecurityDriver::open(std::uint32_t* error) {
    // A non-sticky open fault is consumed by this one open; a sticky one fails every open until
    // clear_faults.
    if (state_->open_fault) {
        const Fault f = *state_->open_fault;
        if (!f.sticky) state_->open_fault.reset();
        *error = f.value;
        return nullptr;
    }
    return std::make_unique<Connection>(state_);
}

Config& SecurityDriver::config() { return state_->config; }

// A request-number rule with no command or sub function, so it hits whatever that request carries.
void SecurityDriver::fail_request(std::uint64_t number, Fault fault) {
    state_->faults.push_back({number, std::nullopt, std::nullopt, fault});
}
// Request 0 makes this rule match the command on any request.
void SecurityDriver::fail_command(std::uint32_t command, Fault fault) {
    state_->faults.push_back({0, command, std::nullopt, fault});
}
void SecurityDriver::fail_sub_function(std::uint32_t command, std::uint32_t sub_function, Fault fault) {
    state_->faults.push_back({0, command, sub_function, fault});
}
void SecurityDriver::fail_open(std::uint32_t windows_error, bool sticky) {
    state_->open_fault = Fault::windows_error(windows_error, sticky);
}
void SecurityDriver::clear_faults() {
    state_->faults.clear();
    state_->open_fault.reset();
}
// The open fault counts as one pending fault.
std::size_t SecurityDriver::pending_faults() const { return state_->faults.size() + (state_->open_fault ? 1 : 0); }

// This overwrites any earlier end time rather than extending it.
void SecurityDriver::hold_boot_data_lock_elsewhere(std::uint64_t ms) {
    state_->config.foreign_boot_data_lock_until_ms = host::machine().now_ms() + ms;
}
void SecurityDriver::hold_sector_lock_elsewhere(std::uint64_t ms) {
    state_->config.foreign_sector_lock_until_ms = host::machine().now_ms() + ms;
}

std::size_t SecurityDriver::open_handles() const { return state_->handles.size(); }

// These counts cover live handles only; what closed handles held was added to reclaimed_at_close.
std::size_t SecurityDriver::live_pids() const {
    std::size_t n = 0;
    for (const auto& [id, h] : state_->handles) n += h->pids.size();
    return n;
}

std::size_t SecurityDriver::held_locks() const {
    std::size_t n = 0;
    for (const auto& [id, h] : state_->handles) n += h->sector_locks.size() + (h->boot_data_lock ? 1 : 0);
    return n;
}

std::size_t SecurityDriver::live_contexts() const {
    std::size_t n = 0;
    for (const auto& [id, h] : state_->handles) n += h->ec.size() + h->bc.size();
    return n;
}

std::size_t SecurityDriver::open_disks() const {
    std::size_t n = 0;
    for (const auto& [id, h] : state_->handles) n += h->disks.size();
    return n;
}

std::size_t SecurityDriver::reclaimed_at_close() const { return state_->reclaimed; }
std::uint64_t SecurityDriver::request_count() const { return state_->request_number; }

// This reads the sub-0 slot, which every request of the command bumps.
std::uint64_t SecurityDriver::requests(std::uint32_t command) const { return requests(command, 0); }

std::uint64_t SecurityDriver::requests(std::uint32_t command, std::uint32_t sub_function) const {
    auto it = state_->per_command.find(command_key(command, sub_function));
    return it == state_->per_command.end() ? 0 : it->second;
}

const std::vector<LogEntry>& SecurityDriver::log() const { return state_->log; }
void SecurityDriver::clear_log() { state_->log.clear(); }

Key16 SecurityDriver::logon_verifier() const { return logon_verifier_of(state_->config); }

// Handles that have already opened a reader connection keep it; only later first uses see the new
// reader.
void SecurityDriver::set_reader_passthrough(std::shared_ptr<host::Device> reader) { state_->reader = std::move(reader); }

std::shared_ptr<SecurityDriver> install(Config config) {
    auto drv = std::make_shared<SecurityDriver>(std::move(config));
    host::machine().register_device(device_name, drv);
    host::machine().register_message_file(driver_file, message_table());
    return drv;
}

}  // namespace dvx::sim::secdrv
