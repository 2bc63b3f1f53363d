// Inner state of the simulated security driver: the config, the open handles with what each
// holds (process ids, locks, disks, contexts), faults, counters and the request log; and the
// view of one request that the command handlers work on.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "secdrv/secdrv_sim.h"
#include "util/bytes.h"

namespace dvx::sim::secdrv {

struct EcContext {
    std::vector<std::uint8_t> private_key;  // 32 bytes when set
    std::vector<std::uint8_t> public_key;   // 65 bytes when set
};

struct BcContext {
    std::uint32_t algorithm = 0;
    std::vector<std::uint8_t> key;  // empty until BC set key
};

struct HandleState {
    std::uint32_t id = 0;
    std::set<std::uint32_t> pids;
    bool boot_data_lock = false;
    std::set<std::uint32_t> sector_locks;       // disk numbers
    std::map<std::uint32_t, std::uint32_t> disks;  // disk handle → disk number
    std::map<std::uint32_t, EcContext> ec;
    std::map<std::uint32_t, BcContext> bc;
    std::unique_ptr<host::DeviceConnection> reader;
};

struct FaultRule {
    std::uint64_t request = 0;  // 0: any request
    std::optional<std::uint32_t> command;
    std::optional<std::uint32_t> sub_function;
    Fault fault;
};

struct State {
    explicit State(Config c) : config(std::move(c)), next_pid(config.first_process_id) {}

    Config config;
    std::map<std::uint32_t, HandleState*> handles;
    std::uint32_t next_handle = 1;
    std::uint32_t next_pid;
    std::uint32_t next_context = 0x0C0A7E01;
    std::uint32_t next_disk_handle = 0xD15C0001;

    std::vector<FaultRule> faults;
    std::optional<Fault> open_fault;
    std::shared_ptr<host::Device> reader;

    std::uint64_t request_number = 0;
    std::map<std::uint64_t, std::uint64_t> per_command;  // key: command << 32 | sub function
    std::size_t reclaimed = 0;
    std::vector<LogEntry> log;

    // Whether a lock is held by a handle other than `self` or "elsewhere" at this virtual time.
    bool boot_data_lock_busy(const HandleState& self) const;
    bool sector_lock_busy(const HandleState& self, std::uint32_t disk) const;
};

// The request block in place, read and written with explicit little-endian helpers.
class Block {
public:
    explicit Block(std::span<std::uint8_t> bytes) : b_(bytes) {}
    std::uint32_t u32(std::size_t off) const { return util::load_le32(b_.data() + off); }
    std::uint16_t u16(std::size_t off) const { return util::load_le16(b_.data() + off); }
    void put_u32(std::size_t off, std::uint32_t v) { util::store_le32(b_.data() + off, v); }
    void put_u16(std::size_t off, std::uint16_t v) { util::store_le16(b_.data() + off, v); }
    std::span<std::uint8_t> bytes(std::size_t off, std::size_t n) { return b_.subspan(off, n); }
    std::uint32_t command() const { return u32(0); }
    void set_status(std::uint32_t s) { put_u32(4, s); }

private:
    std::span<std::uint8_t> b_;
};

// One request being answered.
struct Call {
    State& st;
    HandleState& h;
    Block blk;

    // Caller buffers by address. A zero length needs no buffer (an empty span). False when the
    // range does not lie inside one mapped buffer, or an output buffer is read-only.
    bool input(std::uint32_t address, std::uint32_t length, std::span<const std::uint8_t>* out) const;
    bool output(std::uint32_t address, std::uint32_t length, std::span<std::uint8_t>* out) const;

    Config& cfg() const { return st.config; }
    bool has_pid() const { return !h.pids.empty(); }
};

using Handler = std::function<std::uint32_t(Call&)>;  // returns qrvsec_status
using HandlerTable = std::map<std::uint32_t, Handler>;

void add_query_handlers(HandlerTable& table);
void add_password_handlers(HandlerTable& table);
void add_crypto_handlers(HandlerTable& table);
void add_ec_handlers(HandlerTable& table);
void add_low_level_handlers(HandlerTable& table);
void add_disk_handlers(HandlerTable& table);

// Shared rules.
std::string field_string(std::span<const std::uint8_t> field);  // up to the first zero byte
bool same_user(const Config& c, const std::string& user_id);
bool same_password(const Config& c, const std::string& candidate, const std::string& stored);
// Checks and stores a password change. token: the status values of sub function 26.
std::uint32_t change_password(Config& c, const std::string& old_password, const std::string& new_password,
                              std::size_t max_length, bool token, std::uint32_t* limit);
Key16 logon_verifier_of(const Config& c);
std::array<Key16, 4> effective_owf_keys(const Config& c);
void wipe(std::string& s);

}  // namespace dvx::sim::secdrv
