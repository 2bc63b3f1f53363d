// Process ids, platform name, tagged data, case conversion, password check, fingerprint data
// and the password change strategy.
#include <algorithm>

#include "secdrv/sim_crypto.h"
#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

namespace {

constexpr std::uint16_t tag_key_information = 0x71CE;
constexpr std::uint16_t tag_user_id = 0x80CE;
constexpr std::uint16_t tag_policy = 0x6CCE;

// Ids come from a counter in the shared state and are recorded in this handle's set, which the low
// level command checks; the new id is written to offset 8.
std::uint32_t assign_process_id(Call& c) {
    if (c.h.pids.size() >= c.cfg().max_process_ids_per_handle) return status::no_space;
    const std::uint32_t pid = c.st.next_pid++;
    c.h.pids.insert(pid);
    c.blk.put_u32(8, pid);
    return status::ok;
}

std::uint32_t release_process_id(Call& c) {
    // Releasing an id this handle does not hold answers invalid_parameter.
    return c.h.pids.erase(c.blk.u32(8)) ? status::ok : status::invalid_parameter;
}

std::uint32_t platform_name(Call& c) {
    // Fills the 16-byte field at offset 8 with zeros first, so a name of 16 bytes or more is cut
    // to 16 with no terminator.
    auto out = c.blk.bytes(8, 16);
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    const std::string& name = c.cfg().platform_name;
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 16), out.begin());
    return status::ok;
}

// Copies at most 16 bytes of the user id; callers pass zeroed space, so shorter ids end
// zero-padded.
void put_user_id(const Config& cfg, std::uint8_t* at) {
    std::copy_n(cfg.user_id.begin(), std::min<std::size_t>(cfg.user_id.size(), 16), at);
}

// The value of a tag (from response offset 4), or a status.
std::uint32_t tag_value(Call& c, std::uint16_t tag, std::vector<std::uint8_t>* value) {
    const Config& cfg = c.cfg();
    // The policy tag is answered without a process id; every other tag needs one, and every tag
    // needs a pre-boot logon.
    if (tag != tag_policy && !c.has_pid()) return status::access_denied;
    if (!cfg.preboot_logon) return status::not_available;
    // Value layouts: the policy is two little-endian words (8 bytes), the user id a 17-byte
    // zero-padded field, and key information 80 bytes with the user id at 0, the logon verifier at
    // 48 and the application key at 64.
    if (tag == tag_policy) {
        value->assign(8, 0);
        util::store_le32(value->data(), cfg.policy_word0);
        util::store_le32(value->data() + 4, cfg.policy_word1);
    } else if (tag == tag_user_id) {
        if (cfg.driver_generation < 5) return status::invalid_function;
        value->assign(17, 0);
        put_user_id(cfg, value->data());
    } else if (tag == tag_key_information) {
        value->assign(80, 0);
        put_user_id(cfg, value->data());
        const Key16 verifier = logon_verifier_of(cfg);
        std::copy(verifier.begin(), verifier.end(), value->begin() + 48);
        std::copy(cfg.application_key.begin(), cfg.application_key.end(), value->begin() + 64);
    } else {
        auto it = cfg.keys_by_tag.find(tag);
        if (it == cfg.keys_by_tag.end()) return status::not_available;
        value->assign(75, 0);
        std::copy(cfg.keys_by_tag_prefix.begin(), cfg.keys_by_tag_prefix.end(), value->begin());
        static constexpr std::uint8_t zero_iv[8] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            const Key24& key = it->second[k];
            if (!crypto::extended_des(true, true, cfg.application_key, zero_iv, key,
                                      std::span<std::uint8_t>(value->data() + 3 + 24 * k, 24)))
                return status::self_test_error;
        }
    }
    return status::ok;
}

std::uint32_t data_by_tag(Call& c) {
    // Block layout: 8 tag (16-bit), 10 capacity (16-bit), 12 output address. The response is the
    // tag, the value length, then the value from offset 4.
    const std::uint16_t tag = c.blk.u16(8);
    const std::uint16_t capacity = c.blk.u16(10);
    std::span<std::uint8_t> out;
    if (!c.output(c.blk.u32(12), capacity, &out) || capacity < 4) return status::invalid_parameter;
    std::vector<std::uint8_t> value;
    const std::uint32_t s = tag_value(c, tag, &value);
    if (s == status::ok) {
        // Example: the 80-byte key information needs a capacity of at least 84.
        if (capacity < 4 + value.size()) {
            crypto::cleanse(value.data(), value.size());
            return status::buffer_too_small;
        }
        util::store_le16(out.data(), tag);
        util::store_le16(out.data() + 2, static_cast<std::uint16_t>(value.size()));
        std::copy(value.begin(), value.end(), out.begin() + 4);
    }
    // This wipe covers both the success and the failure path.
    crypto::cleanse(value.data(), value.size());
    return s;
}

// Returns three configured words at offsets 8, 12 and 16.
std::uint32_t case_conversion(Call& c) {
    c.blk.put_u32(8, c.cfg().case_direction);
    c.blk.put_u32(12, c.cfg().case_user_id);
    c.blk.put_u32(16, c.cfg().case_password);
    return status::ok;
}

// A zero-terminated string of `length` bytes (terminator included) at `address`.
bool terminated_string(const Call& c, std::uint32_t address, std::uint32_t length, std::uint32_t max_length,
                       std::string* out) {
    std::span<const std::uint8_t> in;
    // The last byte must be the terminator and length 0 or above max_length is rejected, so a
    // 17-byte limit allows a 16-character user name.
    if (length < 1 || length > max_length || !c.input(address, length, &in) || in[length - 1] != 0) return false;
    *out = field_string(in);
    return true;
}

std::uint32_t verify_password(Call& c) {
    const Config& cfg = c.cfg();
    // Offered only by generation 5 and later.
    if (cfg.driver_generation < 5) return status::invalid_function;
    std::string user, password;
    if (!terminated_string(c, c.blk.u32(8), c.blk.u32(12), 17, &user) ||
        !terminated_string(c, c.blk.u32(16), c.blk.u32(20), 33, &password))
        return status::invalid_parameter;
    // Malformed strings answer invalid_parameter; after that the checks answer not_available,
    // invalid_user or wrong_password, in that order. No try counter is spent here.
    std::uint32_t s = status::ok;
    if (!cfg.preboot_logon)
        s = status::not_available;
    else if (!same_user(cfg, user))
        s = status::invalid_user;
    else if (!same_password(cfg, password, cfg.password))
        s = status::wrong_password;
    wipe(password);
    return s;
}

// Block layout: 8 output address, 12 capacity in and needed size out.
std::uint32_t load_fingerprint_data(Call& c) {
    Config& cfg = c.cfg();
    if (!cfg.preboot_logon) return status::not_available;
    const std::uint32_t capacity = c.blk.u32(12);
    const auto needed = static_cast<std::uint32_t>(cfg.fingerprint_data.size());
    c.blk.put_u32(12, needed);
    if (capacity < needed) {
        // A query with a too-small buffer swaps in the second prepared record once; the size
        // written above is that of the record before the swap, so the next call can see a
        // different size.
        if (cfg.fingerprint_data_after_query) {
            cfg.fingerprint_data = std::move(*cfg.fingerprint_data_after_query);
            cfg.fingerprint_data_after_query.reset();
        }
        return status::buffer_too_small;
    }
    std::span<std::uint8_t> out;
    if (!c.output(c.blk.u32(8), capacity, &out)) return status::invalid_parameter;
    std::copy(cfg.fingerprint_data.begin(), cfg.fingerprint_data.end(), out.begin());
    return status::ok;
}

std::uint32_t change_strategy(Call& c) {
    // The strategy is a single byte at offset 8.
    c.blk.bytes(8, 1)[0] = c.cfg().change_strategy;
    return status::ok;
}

}  // namespace

void add_query_handlers(HandlerTable& t) {
    t[QRVSEC_ASSIGN_PROCESS_ID] = assign_process_id;
    t[QRVSEC_RELEASE_PROCESS_ID] = release_process_id;
    t[QRVSEC_GET_PLATFORM_NAME] = platform_name;
    t[QRVSEC_GET_DATA_BY_TAG] = data_by_tag;
    t[QRVSEC_GET_CASE_CONVERSION] = case_conversion;
    t[QRVSEC_VERIFY_PASSWORD] = verify_password;
    t[QRVSEC_LOAD_FINGERPRINT_DATA] = load_fingerprint_data;
    t[QRVSEC_GET_PASSWORD_CHANGE_STRATEGY] = change_strategy;
}

}  // namespace dvx::sim::secdrv
