#include "fingerprint/fingerprint_data.h"

#include "driver/queries/machine_queries.h"
#include "fingerprint/bioapi_binding.h"
#include "driver/transport/request_block.h"
#include "diag/tlv_report.h"
#include "util/wipe.h"

namespace dvx::fingerprint {

FingerprintState& fingerprint_state() {
    static FingerprintState state;
    return state;
}

int fingerprint_data_valid(const std::uint8_t* data, std::uint32_t size) {
    if (!data || size < 1) return 1;
    std::uint16_t tag = 0;
    std::uint64_t length = 0;
    const std::uint8_t* value = nullptr;
    if (!diag::tlv_read(data + 1, size - 1, &tag, &length, &value)) return 1;
    if (tag != fingerprint_tag || length == 0 || data[0] == 0) return 1;
    return 0;
}

int fingerprint_data_available() {
    auto& state = fingerprint_state();
    if (state.cache_length > 0) return 1;

    // The size of the data: a size query answers "buffer too small" with the size, or success
    // with size 0 when no finger is enrolled; any other answer means no data to be had.
    std::uint32_t size = 0;
    const std::uint32_t query = driver::load_fingerprint_data(nullptr, &size);
    if (query != 0 && query != driver::status_buffer_too_small) return 0;
    if (size == 0) return 0;
    if (size > fingerprint_cache_size) return 1;

    std::uint32_t loaded = fingerprint_cache_size;
    const std::uint32_t result = driver::load_fingerprint_data(state.cache.data(), &loaded);
    if (result == 0 && loaded > 0 && loaded <= fingerprint_cache_size &&
        fingerprint_data_valid(state.cache.data(), loaded) == 0) {
        state.cache_length = loaded;
        return 1;
    }
    util::secure_wipe(state.cache.data(), state.cache.size());
    state.cache_length = 0;
    return 0;
}

void reset_fingerprint_state() {
    reset_binding_state();
    auto& state = fingerprint_state();
    util::secure_wipe(state.cache.data(), state.cache.size());
    state.cache_length = 0;
}

}  // namespace dvx::fingerprint
