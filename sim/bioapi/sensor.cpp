// The sensor module's Verify: reads the stored record it is given (header fields, the opaque
// data's head and each template's length), captures the finger that the configuration puts on
// the sensor and compares it with every stored template.
#include <span>
#include <vector>

#include "bioapi/standin_state.h"
#include "util/byte_cursor.h"

namespace standin {

namespace {

constexpr u32 header_size = 16;

bool header_fits(const BirHeader& h) {
    return h.length >= header_size + 8 && h.header_version == 1 && h.type == 4 && h.format_owner == 0x0012 &&
           h.format_id == 0x0001 && h.purpose == 4 && h.factors_mask == 0x00000008;
}

// The templates of the opaque data: count, three zero bytes, the word 0x40, then each template
// with its 4-byte length; the record must end right after the last one.
bool read_templates(const Bir& bir, std::vector<std::span<const u8>>* templates) {
    if (!header_fits(bir.header) || !bir.biometric_data) return false;
    dvx::util::ByteReader in(std::span<const u8>(bir.biometric_data, bir.header.length - header_size));
    const u8 count = in.u8();
    const bool head_ok = in.u8() == 0 && in.u8() == 0 && in.u8() == 0 && in.le32() == 0x40;
    if (!head_ok || count == 0) return false;
    for (u32 k = 0; k < count; ++k) {
        const u32 length = in.le32();
        const std::span<const u8> t = in.bytes(length);
        if (in.failed() || length == 0) return false;
        templates->push_back(t);
    }
    return in.at_end();
}

bool same(std::span<const u8> a, const std::vector<u8>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

}  // namespace standin

using namespace standin;

STANDIN_EXPORT Return STANDIN_BIOAPI BioAPI_Verify(u32 handle, const s32* max_far, const s32* max_frr,
                                                    const u32* far_precedence, const InputBir* stored,
                                                    s32* adapted, u32* result, s32* far_achieved, s32* frr_achieved,
                                                    Data** payload, s32 timeout, s32* audit) {
    State& s = state();
    BioSimCounters& c = s.counters;
    c.max_far = max_far ? *max_far : -1;
    c.far_precedence = far_precedence ? *far_precedence : 0xFFFFFFFF;
    c.timeout = timeout;
    if (const u32 e = injected("BioAPI_Verify")) return e;
    auto session = s.sessions.find(handle);
    if (session == s.sessions.end()) return standin_status::invalid_handle;
    if (!stored || !result || max_frr || adapted || frr_achieved || payload || audit)
        return standin_status::invalid_pointer;
    if (stored->form != 3 || !stored->input.bir) return standin_status::invalid_bir;
    const Bir& bir = *stored->input.bir;
    c.bir_length = bir.header.length;
    std::vector<std::span<const u8>> templates;
    if (!read_templates(bir, &templates)) return standin_status::invalid_bir;
    c.records = static_cast<u32>(templates.size());

    // The capture works in memory of the application's.
    void* capture = take_memory(session->second, 256);
    if (!capture) return standin_status::memory_error;
    ++c.verify;
    u32 status = standin_status::ok;
    if (s.finger_kind == biosim_cancel) {
        status = standin_status::user_cancelled;
    } else if (s.finger_kind != biosim_finger) {
        status = standin_status::timeout;
    } else {
        bool matched = false;
        for (const auto& t : templates) matched = matched || same(t, s.finger);
        *result = matched ? 1 : 0;
        if (far_achieved) *far_achieved = matched ? 1 : 0x7FFFFFFF;
    }
    give_back(session->second, capture);
    return status;
}
