// Loading and saving the account blob where the platform keeps it, behind the process-wide
// cache.
#include <algorithm>
#include <cstring>
#include <string>

#include "diag/log.h"
#include "driver/queries/machine_queries.h"
#include "sso/sso_platform.h"
#include "sso/sso_registry.h"
#include "sso/sso_state.h"
#include "sso/sso_store.h"

namespace dvx::sso {

namespace {

constexpr std::uint32_t error_invalid_parameter = 87;

// The token editions keep the accounts on the token; that storage is not part of this build,
// so their loads and saves fail openly instead of reporting an empty or stored list.
std::uint32_t token_storage_unavailable(const char* operation, const std::string& platform) {
    diag::log_error(0, "%s SSO data on the platform %s failed: the token storage is not available.", operation,
                    platform);
    return sso_error_not_supported;
}

void fill_cache(const std::uint8_t* blob, std::uint32_t size) {
    auto& cache = sso_state().cache;
    const std::uint32_t n = std::min<std::uint32_t>(size, sso_blob_size);
    std::memcpy(cache.data(), blob, n);
    std::memset(cache.data() + n, 0, cache.size() - n);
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
        result = token_storage_unavailable("Load", platform);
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
        result = token_storage_unavailable("Save", platform);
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
