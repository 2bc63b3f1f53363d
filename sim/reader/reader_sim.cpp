// The reader device and its handles: open, one control per request (counted, logged, faults
// tried, then the function), and what a close cleans up.
#include "reader/reader_sim.h"

#include <algorithm>
#include <map>

#include "util/bytes.h"

namespace dvx::sim::reader {

namespace {

// Frame layout: a 32-bit little-endian function number at 0, the reader status at 4 and the reader
// id at 8. A word at 12 has its first two bytes also carry the status word. The APDU header CLA
// INS P1 P2 Lc Le sits at 14 to 19, command data starts at 20 and a 256-byte response starts at
// 276.
constexpr std::size_t offset_status = 4;
constexpr std::size_t offset_reader_id = 8;
constexpr std::size_t offset_word12 = 12;
constexpr std::size_t offset_data = 20;
constexpr std::size_t offset_response = 276;
constexpr std::size_t response_size = 256;
constexpr std::uint32_t error_invalid_parameter = 87;
constexpr std::uint32_t error_invalid_function = 1;

// A rule matches only when every filter it sets matches. Request 0 matches any request number, and
// an ins filter matches only transmits (function 9).
struct FaultRule {
    std::uint64_t request = 0;
    std::optional<std::uint32_t> function;
    std::optional<std::uint8_t> ins;
    Fault fault;
};

}  // namespace

// Ids start at 1, so a lock_owner of 0 means no handle holds the lock.
struct ConnectionState {
    std::uint32_t id = 0;
    bool selected = false;
    bool through_driver = false;
};

struct ReaderState {
    // card keeps a reference to config.card, so config must stay declared before card for it to be
    // built first.
    explicit ReaderState(ReaderConfig c) : config(std::move(c)), card(config.card) {}
    ReaderConfig config;
    Card card;
    // Points at each open Connection's self_, and the Connection's destructor removes its entry.
    std::map<std::uint32_t, ConnectionState*> connections;
    std::uint32_t next_connection = 1;
    std::uint32_t lock_owner = 0;
    bool powered = false;
    std::uint64_t request_number = 0;
    std::vector<FaultRule> faults;
    std::optional<Fault> open_fault;
    std::vector<LogEntry> log;
    // Counts locks and selections that a Connection's destructor released, so one close can add
    // two.
    std::size_t reclaimed = 0;

    // Also unpowers the reader and clears the card's volatile state, so a later insertion starts a
    // new session.
    void pull_card() {
        config.card_present = false;
        powered = false;
        card.reset();
    }
};

namespace {

class Connection : public host::DeviceConnection {
public:
    Connection(std::shared_ptr<ReaderState> st, bool through_driver) : st_(std::move(st)) {
        self_.id = st_->next_connection++;
        self_.through_driver = through_driver;
        st_->connections[self_.id] = &self_;
    }
    ~Connection() override {
        ReaderState& st = *st_;
        if (st.lock_owner == self_.id) {
            st.lock_owner = 0;
            ++st.reclaimed;
        }
        if (self_.selected) ++st.reclaimed;
        st.connections.erase(self_.id);
    }

    bool control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error) override;

private:
    bool apply_fault(std::span<std::uint8_t> frame, LogEntry& entry, std::uint32_t* error);
    std::uint32_t run_function(std::span<std::uint8_t> frame, LogEntry& entry);
    std::uint32_t transmit(std::span<std::uint8_t> frame, LogEntry& entry);
    // Connections through the driver route never take the lock and pass every lock check.
    bool holds_lock() const { return self_.through_driver || st_->lock_owner == self_.id; }

    std::shared_ptr<ReaderState> st_;
    ConnectionState self_;
};

// Rules are tried in the order they were added, and the first match decides. A non-sticky rule is
// erased once it fires. True ends the request without running the function. Card removal and
// insertion return false, so the request then runs against the changed slot.
bool Connection::apply_fault(std::span<std::uint8_t> frame, LogEntry& entry, std::uint32_t* error) {
    ReaderState& st = *st_;
    for (auto it = st.faults.begin(); it != st.faults.end(); ++it) {
        const FaultRule& r = *it;
        if (r.request && r.request != entry.number) continue;
        if (r.function && *r.function != entry.function) continue;
        if (r.ins && (entry.function != 9 || *r.ins != entry.ins)) continue;
        // A status word only fits a transmit's response, so other functions pass this rule by.
        if (r.fault.kind == Fault::Kind::status_word && entry.function != 9) continue;
        const Fault f = r.fault;
        if (!f.sticky) st.faults.erase(it);
        entry.injected = true;
        switch (f.kind) {
            case Fault::Kind::windows_error:
                *error = f.value;
                entry.windows_error = f.value;
                return true;
            case Fault::Kind::reader_status:
                util::store_le32(frame.data() + offset_status, f.value);
                entry.reader_status = f.value;
                return true;
            case Fault::Kind::status_word:
                frame[offset_word12] = static_cast<std::uint8_t>(f.value >> 8);
                frame[offset_word12 + 1] = static_cast<std::uint8_t>(f.value);
                // The card is never consulted here. Its answer bytes are zeroed and the reader
                // status is 0, so only the injected status word is seen.
                std::fill_n(frame.begin() + offset_response, response_size, std::uint8_t{0});
                util::store_le32(frame.data() + offset_status, 0);
                entry.sw = static_cast<std::uint16_t>(f.value);
                return true;
            case Fault::Kind::card_removed:
                st.pull_card();
                return false;  // the request then runs against the empty slot
            case Fault::Kind::card_inserted:
                // Unlike insert_card, this leaves power and the card's state as they were.
                st.config.card_present = true;
                return false;
        }
    }
    return false;
}

std::uint32_t Connection::transmit(std::span<std::uint8_t> frame, LogEntry& entry) {
    ReaderState& st = *st_;
    // The checks come in this order: no card outranks a missing lock, which outranks no power.
    if (!st.config.card_present) return status_no_card;
    if (!holds_lock()) return status_invalid_parameter;
    // A driver-route connection powers the card on its first transmit, starting it from reset.
    if (self_.through_driver && !st.powered) {
        st.powered = true;
        st.card.reset();
    }
    if (!st.powered) return status_not_powered;
    const std::uint8_t lc = frame[18];
    Command c;
    c.cla = frame[14];
    c.ins = frame[15];
    c.p1 = frame[16];
    c.p2 = frame[17];
    c.le = frame[19];
    // Takes Lc bytes from offset 20. The largest Lc, 255, ends at byte 274, before the response
    // area.
    c.data = std::span<const std::uint8_t>(frame.data() + offset_data, lc);
    const Response r = st.card.process(c);
    // Zeroed first so a shorter answer leaves no bytes of an earlier one. Answers over 256 bytes
    // are cut.
    std::fill_n(frame.begin() + offset_response, response_size, std::uint8_t{0});
    std::copy_n(r.data.begin(), std::min(r.data.size(), response_size), frame.begin() + offset_response);
    frame[offset_word12] = static_cast<std::uint8_t>(r.sw >> 8);
    frame[offset_word12 + 1] = static_cast<std::uint8_t>(r.sw);
    entry.sw = r.sw;
    // The reader reports success even when the card's status word is an error.
    return status_ok;
}

std::uint32_t Connection::run_function(std::span<std::uint8_t> frame, LogEntry& entry) {
    ReaderState& st = *st_;
    // Read before any function runs, because function 2 writes the configured id here in its
    // place.
    const std::uint32_t reader_id = util::load_le32(frame.data() + offset_reader_id);
    // Through the driver, only transmits are allowed.
    if (self_.through_driver && entry.function != 9) return status_undefined_function;
    if (entry.function == 2) {
        // Selection needs the word at 12 to be zero.
        if (util::load_le32(frame.data() + offset_word12) != 0) return status_reader_not_found;
        self_.selected = true;
        util::store_le32(frame.data() + offset_reader_id, st.config.reader_id);
        return status_ok;
    }
    // Functions 0, 1 and above 9 are undefined. Function 2 was handled above.
    if (entry.function < 2 || entry.function > 9) return status_undefined_function;
    // Direct connections must have selected the reader and must name its id in every later
    // request.
    if (!self_.through_driver && (!self_.selected || reader_id != st.config.reader_id)) return status_reader_not_found;
    switch (entry.function) {
        case 3: self_.selected = false; return status_ok;
        case 4:
            // A lock held elsewhere lasts until that time on the virtual clock. Locking again by
            // the current owner succeeds.
            if (host::machine().now_ms() < st.config.foreign_lock_until_ms) return status_locked;
            if (st.lock_owner != 0 && st.lock_owner != self_.id) return status_locked;
            st.lock_owner = self_.id;
            return status_ok;
        case 5:
            if (st.lock_owner != self_.id) return status_invalid_parameter;
            st.lock_owner = 0;
            return status_ok;
        case 6:
            util::store_le32(frame.data() + offset_word12, st.config.card_present ? st.config.present_state : 0);
            return status_ok;
        case 7:
            // Without the lock, the answer is locked if another handle holds it and invalid
            // parameter if nobody does.
            if (!holds_lock()) return st.lock_owner ? status_locked : status_invalid_parameter;
            if (!st.config.card_present) return status_no_card;
            st.powered = true;
            // Powering on resets the card, so selections, challenges and session keys from before
            // are gone.
            st.card.reset();
            return status_ok;
        case 8:
            if (!holds_lock()) return st.lock_owner ? status_locked : status_invalid_parameter;
            st.powered = false;
            // Power off also resets the card, whether or not a card is present.
            st.card.reset();
            return status_ok;
        default: return transmit(frame, entry);
    }
}

bool Connection::control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error) {
    ReaderState& st = *st_;
    LogEntry entry;
    // Every call gets a number, even a rejected one, so numbers given to fail_request count those
    // calls too.
    entry.number = ++st.request_number;
    entry.through_driver = self_.through_driver;
    // A wrong control code or a short buffer is logged and fails through *error, with the buffer
    // left unchanged.
    if (code != control_code || inout.size() < frame_size) {
        *error = code != control_code ? error_invalid_function : error_invalid_parameter;
        entry.windows_error = *error;
        st.log.push_back(entry);
        return false;
    }
    const std::span<std::uint8_t> frame = inout.first(frame_size);
    entry.function = util::load_le32(frame.data());
    // The header is logged before faults are tried, so instruction filters and the log both see
    // it.
    entry.cla = frame[14];
    entry.ins = frame[15];
    entry.p1 = frame[16];
    entry.p2 = frame[17];
    entry.lc = frame[18];
    entry.le = frame[19];
    if (apply_fault(frame, entry, error)) {
        st.log.push_back(entry);
        // Only a windows_error fault makes the call itself fail, and a fault value of 0 there
        // reports success.
        return entry.windows_error == 0;
    }
    const std::uint32_t s = run_function(frame, entry);
    // The function's outcome travels in the reader status at offset 4, while the call itself
    // succeeds.
    util::store_le32(frame.data() + offset_status, s);
    entry.reader_status = s;
    st.log.push_back(entry);
    return true;
}

class DriverRoute : public host::Device {
public:
    explicit DriverRoute(std::shared_ptr<ReaderState> st) : st_(std::move(st)) {}
    // Never fails and ignores fail_open. Its connections share the reader's state, request
    // numbering, log and faults.
    std::unique_ptr<host::DeviceConnection> open(std::uint32_t*) override {
        return std::make_unique<Connection>(st_, true);
    }

private:
    std::shared_ptr<ReaderState> st_;
};

}  // namespace

ReaderSim::ReaderSim(ReaderConfig config) : state_(std::make_shared<ReaderState>(std::move(config))) {}
ReaderSim::~ReaderSim() = default;

std::unique_ptr<host::DeviceConnection> ReaderSim::open(std::uint32_t* error) {
    // Only direct opens are failed, and a non-sticky open fault is used once.
    if (state_->open_fault) {
        const Fault f = *state_->open_fault;
        if (!f.sticky) state_->open_fault.reset();
        *error = f.value;
        return nullptr;
    }
    return std::make_unique<Connection>(state_, false);
}

ReaderConfig& ReaderSim::config() { return state_->config; }
Card& ReaderSim::card() { return state_->card; }

void ReaderSim::fail_request(std::uint64_t number, Fault fault) {
    // Number 0 matches every request.
    state_->faults.push_back({number, std::nullopt, std::nullopt, fault});
}
void ReaderSim::fail_function(std::uint32_t function, Fault fault) {
    state_->faults.push_back({0, function, std::nullopt, fault});
}
void ReaderSim::fail_instruction(std::uint8_t ins, Fault fault) {
    state_->faults.push_back({0, std::nullopt, ins, fault});
}
void ReaderSim::fail_open(std::uint32_t windows_error, bool sticky) {
    state_->open_fault = Fault::windows_error(windows_error, sticky);
}
void ReaderSim::clear_faults() {
    state_->faults.clear();
    state_->open_fault.reset();
}
// The open fault counts as one.
std::size_t ReaderSim::pending_faults() const { return state_->faults.size() + (state_->open_fault ? 1 : 0); }

void ReaderSim::insert_card() {
    state_->config.card_present = true;
    // The card stays unpowered until function 7 or a driver-route transmit powers it.
    state_->powered = false;
    state_->card.reset();
}
void ReaderSim::remove_card() { state_->pull_card(); }
void ReaderSim::hold_lock_elsewhere(std::uint64_t ms) {
    // Measured from the virtual clock's current time.
    state_->config.foreign_lock_until_ms = host::machine().now_ms() + ms;
}

std::size_t ReaderSim::open_handles() const { return state_->connections.size(); }
bool ReaderSim::lock_held() const { return state_->lock_owner != 0; }
bool ReaderSim::powered() const { return state_->powered; }
std::size_t ReaderSim::selected_readers() const {
    return static_cast<std::size_t>(std::ranges::count_if(state_->connections, [](const auto& c) {
        return c.second->selected;
    }));
}
std::size_t ReaderSim::reclaimed_at_close() const { return state_->reclaimed; }
std::uint64_t ReaderSim::request_count() const { return state_->request_number; }
const std::vector<LogEntry>& ReaderSim::log() const { return state_->log; }
void ReaderSim::clear_log() { state_->log.clear(); }

std::shared_ptr<host::Device> ReaderSim::route_through() { return std::make_shared<DriverRoute>(state_); }

std::shared_ptr<ReaderSim> install(ReaderConfig config, const std::vector<std::string>& names) {
    auto reader = std::make_shared<ReaderSim>(std::move(config));
    // Every name opens the same reader, so all their handles share one card, lock and log.
    for (const auto& name : names) host::machine().register_device(name, reader);
    return reader;
}

}  // namespace dvx::sim::reader
