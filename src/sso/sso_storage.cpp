// Loading and saving the account blob where the platform keeps it, behind the process-wide
// cache.
#include <algorithm>
#include <span>
#include <cstring>
#include <string>

#include "diag/log.h"
#include "driver/queries/machine_queries.h"
#include "sso/sso_platform.h"
#include "sso/sso_registry.h"
#include "sso/sso_state.h"
#include "sso/sso_token.h"
#include "util/wipe.h"
#include "token/card_wait.h"
#include "sso/sso_store.h"

namespace dvx::sso {

namespace {

constexpr std::uint32_t error_invalid_parameter = 87;
constexpr std::uint32_t sso_error_token_absent = 0xFFFFFFFFu;

void fill_cache(const std::uint8_t* blob, std::uint32_t size) {
    auto& cache = sso_state().cache;
    const std::uint32_t n = std::min<std::uint32_t>(size, sso_blob_size);
    const std::span<const std::uint8_t> source(blob, n);
    const auto tail = std::copy(source.begin(), source.end(), cache.begin());
    std::fill(tail, cache.end(), std::uint8_t{0});
}

}  // namespace

std::uint32_t load_sso_data(std::uint8_t* blob, std::uint32_t size) {
    if (blob == nullptr) return error_invalid_parameter;
    auto& st = sso_state();
    if (st.cache_valid) {
        if (size >= sso_blob_size) {
            std::memcpy(blob, st.cache.data(), sso_blob_size);
            diag::log_line("Read SSO data from cache memory.");
        } else {
            std::memcpy(blob, st.cache.data(), size);
            diag::log_error(0, "Not enough space to store SSO data. The data might be truncated.");
        }
        return 0;
    }

    const std::string platform = driver::get_platform_name();
    std::uint32_t result = 0;
    if (is_software_platform(platform)) {
        result = load_sso_from_registry(blob, size);
    } else if (is_token_platform(platform)) {
        // A token that is not there (and was not inserted) is a failed load, not an empty list.
        result = token::wait_until_smart_card_is_inserted(false) ? load_sso_from_token(platform, blob, size)
                                                                 : sso_error_token_absent;
    }
    // Any other platform keeps no accounts: nothing is read and the buffer is cached as it is.
    if (result != 0) return result;

    if (size > sso_blob_size) {
        diag::log_error(0, "SSO data is too big to cached (%lu Bytes), only %lu Bytes is cached.", size, sso_blob_size);
    } else {
        diag::log_line("SSO data cached.");
    }
    fill_cache(blob, size);
    st.cache_valid = true;
    return 0;
}

std::uint32_t save_sso_data(const std::uint8_t* blob, std::uint32_t size) {
    if (blob == nullptr) return error_invalid_parameter;
    const std::string platform = driver::get_platform_name();
    diag::log_line("Save SSO data...");
    diag::log_line("Platform %s", platform);
    std::uint32_t result = 0;
    if (is_software_platform(platform)) {
        result = save_sso_to_registry(blob, size);
    } else if (is_token_platform(platform)) {
        util::SecretArray<std::uint8_t, sso_blob_size> stored;
        result = save_sso_to_token(platform, blob, size, stored.bytes.data());
        if (result == 0) {
            fill_cache(stored.bytes.data(), sso_blob_size);
            return 0;
        }
    } else {
        // No platform (the driver is missing) or one without storage: nothing was saved, and
        // the caller hears so.
        diag::log_error(0, "SSO data is not saved: the platform \"%s\" has no single sign-on storage.", platform);
        result = sso_error_not_supported;
    }
    // The cache follows a successful save; whether it is valid stays as it was.
    if (result == 0) fill_cache(blob, size);
    return result;
}

}  // namespace dvx::sso
