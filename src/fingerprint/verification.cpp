// The verification of the pre-boot user's finger: where the enrolled data comes from (cache or
// driver), what invalid data means, and the record the framework round checks.
#include "fingerprint/verification.h"

#include <cstddef>
#include <memory>
#include <new>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/queries/machine_queries.h"
#include "driver/transport/request_block.h"
#include "fingerprint/fingerprint_bir.h"
#include "fingerprint/fingerprint_data.h"
#include "util/wipe.h"

namespace dvx::fingerprint {

namespace {

// A heap buffer for enrolled fingerprint data, wiped before it is freed. Allocation failure
// leaves it empty instead of throwing.
class DataBuffer {
public:
    explicit DataBuffer(std::uint64_t size) : size_(size) {
        if (size <= SIZE_MAX) bytes_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
    }
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;
    ~DataBuffer() {
        if (bytes_) util::secure_wipe(bytes_.get(), static_cast<std::size_t>(size_));
    }
    bool ok() const { return bytes_ != nullptr; }
    std::uint8_t* data() { return bytes_.get(); }

private:
    std::uint64_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

bool cache_in_use(int use_cache) { return use_cache && fingerprint_state().cache_length > 0; }

// The size of the driver's data: the answer to a size query, 0 when there is none to be had.
std::uint32_t driver_data_size() {
    std::uint32_t size = 0;
    const std::uint32_t status = driver::load_fingerprint_data(nullptr, &size);
    return status == 0 || status == driver::status_buffer_too_small ? size : 0;
}

std::uint32_t out_of_memory(std::uint64_t size) {
    diag::set_error_text("Not enough memory to store fingerprint data. %lu Bytes required.",
                         static_cast<std::uint32_t>(size));
    diag::log_line("Not enough memory to store fingerprint data. %lu Bytes required.",
                   static_cast<std::uint32_t>(size));
    return verify_out_of_memory;
}

// Builds the record for data and runs the framework round over it.
std::uint32_t verify_data(const std::uint8_t* data, std::uint32_t size, int* match) {
    const std::uint64_t capacity = std::uint64_t{size} + 36;
    DataBuffer bir(capacity);
    if (capacity > 0xFFFFFFFFu || !bir.ok()) return out_of_memory(capacity);
    auto bir_size = static_cast<std::uint32_t>(capacity);
    if (!build_fingerprint_bir(data, size, bir.data(), &bir_size)) {
        // Nothing the sensor could check: no capture.
        diag::set_error_text("Invalid fingerprint data.");
        return verify_invalid_data;
    }
    return verify_fingerprint_bir(bir.data(), bir_size, match);
}

// Invalid data from the driver with the cache filled: the cached copy stands in for it.
std::uint32_t verify_cached_copy(int* match) {
    const auto& state = fingerprint_state();
    diag::log_line("Fingerprint data is not available. Use fingerprint data from the cache.");
    DataBuffer copy(state.cache_length);
    if (!copy.ok()) return out_of_memory(state.cache_length);
    for (std::uint32_t i = 0; i < state.cache_length; ++i) copy.data()[i] = state.cache[i];
    return verify_data(copy.data(), state.cache_length, match);
}

void keep_in_cache(const std::uint8_t* data, std::uint32_t size) {
    auto& state = fingerprint_state();
    if (size > fingerprint_cache_size) return;
    for (std::uint32_t i = 0; i < size; ++i) state.cache[i] = data[i];
    state.cache_length = size;
}

std::uint32_t run_verification(int* match, int use_cache, bool strict) {
    diag::clear_error_text();
    auto& state = fingerprint_state();
    const bool from_cache = cache_in_use(use_cache);
    std::uint32_t size = from_cache ? state.cache_length : driver_data_size();
    if (size == 0) {
        diag::set_error_text("There is no fingerprint data.");
        diag::log_line("There is no fingerprint data.");
        return verify_no_data;
    }
    DataBuffer data(size);
    if (!data.ok()) return out_of_memory(size);
    if (from_cache) {
        for (std::uint32_t i = 0; i < size; ++i) data.data()[i] = state.cache[i];
    } else {
        // The size may change between the query and the load: the load answers with the size
        // it delivered (never more than the buffer) or with the status that ends the round.
        const std::uint32_t status = driver::load_fingerprint_data(data.data(), &size);
        if (status != 0) return status;
    }

    if (fingerprint_data_valid(data.data(), size) != 0) {
        if (state.cache_length > 0) return verify_cached_copy(match);
        if (strict) {
            diag::set_error_text("Fingerprint data is not valid.");
            diag::log_line("Fingerprint data is not valid. Fingerprint authentication failed.");
            return verify_invalid_data;
        }
        diag::log_line("User has not enrolled the fingers yet.");
        diag::log_line("Bypass fingerprint authentication.");
        *match = 1;
        return 0;
    }
    if (state.cache_length == 0) keep_in_cache(data.data(), size);
    return verify_data(data.data(), size, match);
}

}  // namespace

std::uint32_t verify_fingerprint(int* match, int use_cache) {
    int ignored = 0;
    int& matched = match ? *match : ignored;
    matched = 0;
    return run_verification(&matched, use_cache, false);
}

std::uint32_t verify_fingerprint_strict(int* match, int use_cache) {
    int matched = 0;
    const std::uint32_t status = run_verification(&matched, use_cache, true);
    // Only a verification that ran and matched counts as a match.
    if (match) *match = status == 0 && matched == 1 ? 1 : 0;
    return status;
}

}  // namespace dvx::fingerprint
