// The low level command envelope and its sub functions (token-side queries, re-authentication,
// token password change, single sign-on area).
#include <algorithm>

#include "secdrv/sim_crypto.h"
#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

namespace {

using Input = std::span<const std::uint8_t>;
using Output = std::vector<std::uint8_t>;

// Packs two values as eight little-endian bytes, a first.
Output words(std::uint32_t a, std::uint32_t b) {
    Output out(8);
    util::store_le32(out.data(), a);
    util::store_le32(out.data() + 4, b);
    return out;
}

// Bit 0 of the card status marks a token as present; each token sub function that checks it
// answers not_available without it.
bool token_present(const Config& cfg) { return (cfg.card_status & 1) != 0; }

// Input is 36 bytes: 4 not read here, a 16-byte user field at 4 and a 16-byte password field at
// 20. A correct logon restores the full try count; each wrong one spends a try, and the try that
// reaches zero answers token_locked. Example: 1 try left and a wrong password leaves 0 and answers
// token_locked.
std::uint32_t re_authenticate(Config& cfg, Input in) {
    if (in.size() != 36) return status::invalid_parameter;
    if (!token_present(cfg)) return status::not_available;
    if (cfg.token_tries_left <= 0) return status::token_locked;
    const std::string user = field_string(in.subspan(4, 16));
    std::string password = field_string(in.subspan(20, 16));
    // A match also needs a pre-boot logon, so without one every attempt counts as wrong and spends
    // a try.
    const bool right = cfg.preboot_logon && same_user(cfg, user) && same_password(cfg, password, cfg.password);
    wipe(password);
    if (right) {
        cfg.token_tries_left = cfg.token_max_tries;
        return status::ok;
    }
    return --cfg.token_tries_left <= 0 ? status::token_locked : status::token_wrong_password;
}

// Input is two 16-byte fields, old password then new; the change runs under the token rules with a
// 16-character limit, and the reported length limit is discarded.
std::uint32_t token_change_password(Config& cfg, Input in) {
    if (in.size() != 32) return status::invalid_parameter;
    if (!token_present(cfg)) return status::not_available;
    std::string old_password = field_string(in.first(16));
    std::string new_password = field_string(in.subspan(16, 16));
    std::uint32_t limit = 0;
    const std::uint32_t s = change_password(cfg, old_password, new_password, 16, true, &limit);
    wipe(old_password);
    wipe(new_password);
    return s;
}

// Input is 1036 bytes: operation at 0, length at 8, then up to 1024 data bytes from offset 12; 12
// + 1024 = 1036, so a write always finds its bytes inside the input. Operation 0 returns the first
// length bytes of the area, 1 overwrites them.
std::uint32_t sso_data(Config& cfg, Input in, Output* out) {
    if (in.size() != 1036) return status::invalid_parameter;
    if (!token_present(cfg)) return status::not_available;
    const std::uint32_t op = util::load_le32(in.data()), length = util::load_le32(in.data() + 8);
    // Lengths over 1024 are invalid_parameter; lengths beyond the configured area are no_space.
    if (length > 1024) return status::invalid_parameter;
    if (length > cfg.sso_area.size()) return status::no_space;
    if (op == 0) {
        out->assign(cfg.sso_area.begin(), cfg.sso_area.begin() + static_cast<std::ptrdiff_t>(length));
    } else if (op == 1) {
        std::copy_n(in.begin() + 12, length, cfg.sso_area.begin());
    } else {
        return status::invalid_parameter;
    }
    return status::ok;
}

// Sub function numbers not listed answer invalid_function.
std::uint32_t sub_function(Call& c, std::uint32_t sub, Input in, Output* out) {
    Config& cfg = c.cfg();
    switch (sub) {
    case 8: *out = words(cfg.supported_algorithms, cfg.supported_algorithms_2); return status::ok;
    case 16: *out = words(0, cfg.authentication_mode); return status::ok;
    case 19: return re_authenticate(cfg, in);
    case 25: {
        if (in.size() != 4) return status::invalid_parameter;
        auto it = cfg.active_policies.find(util::load_le32(in.data()));
        if (it == cfg.active_policies.end()) return status::not_available;
        out->assign(4, 0);
        util::store_le32(out->data(), it->second);
        return status::ok;
    }
    case 26: return token_change_password(cfg, in);
    case 27: out->assign(cfg.change_info.begin(), cfg.change_info.end()); return status::ok;
    case 28:
        if (!cfg.preboot_logon) return status::not_available;
        out->assign(16, 0);
        std::copy_n(cfg.user_id.begin(), std::min<std::size_t>(cfg.user_id.size(), 16), out->begin());
        return status::ok;
    case 29: return sso_data(cfg, in, out);
    case 30: out->assign(cfg.serial_number.begin(), cfg.serial_number.end()); return status::ok;
    case 256: out->assign(4, 0); util::store_le32(out->data(), cfg.card_status); return status::ok;
    default: return status::invalid_function;
    }
}

// Block layout: 8 process id (one assigned to this handle), 12 sub function, 16 sub status out, 20
// input length, 24 output capacity in and length out, 28 input address, 32 output address.
std::uint32_t low_level_command(Call& c) {
    if (!c.h.pids.count(c.blk.u32(8))) return status::access_denied;
    const std::uint32_t sub = c.blk.u32(12), capacity = c.blk.u32(24);
    Input in;
    std::span<std::uint8_t> out_buffer;
    if (!c.input(c.blk.u32(28), c.blk.u32(20), &in) || !c.output(c.blk.u32(32), capacity, &out_buffer))
        return status::invalid_parameter;
    Output out;
    std::uint32_t s = sub_function(c, sub, in, &out);
    // Output is copied only when it fits; otherwise the needed size is still reported at offset
    // 24.
    if (s == status::ok && out.size() > capacity) {
        s = status::buffer_too_small;
    } else if (s == status::ok) {
        std::copy(out.begin(), out.end(), out_buffer.begin());
    }
    // Failures other than buffer_too_small report length 0.
    c.blk.put_u32(24, s == status::ok || s == status::buffer_too_small ? static_cast<std::uint32_t>(out.size()) : 0);
    c.blk.put_u32(16, s);
    crypto::cleanse(out.data(), out.size());
    // The envelope answers ok once the process id and buffers were valid; the sub function's own
    // outcome is only in the status at offset 16.
    return status::ok;
}

}  // namespace

void add_low_level_handlers(HandlerTable& t) { t[QRVSEC_LOW_LEVEL_COMMAND] = low_level_command; }

}  // namespace dvx::sim::secdrv
