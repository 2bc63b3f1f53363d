/*
 * Finds out once per process which driver generation is running by asking for the pre-boot user
 * id. It keeps the generation in the shared driver state and, on a newer driver, the id as well.
 * Every public function here goes through driver_generation first. user_id_of then serves the id
 * from that kept copy or, on an older driver, from the key information tag.
 */
#include "driver/queries/generation.h"

#include <algorithm>
#include <array>

#include "driver/transport/driver_state.h"
#include "driver/transport/request_block.h"

namespace dvx::driver {

namespace {

// Only the driver's own "invalid function" answer marks the older generation; a Windows error
// of the same value would not.
bool unknown_request(std::uint32_t result) {
    return result == status_invalid_function && last_driver_status() == status_invalid_function &&
           last_windows_error() == 0;
}

}  // namespace

DriverGeneration driver_generation(std::uint32_t* status) {
    if (status) *status = 0;
    DriverState& st = driver_state();
    // A non-zero kept generation is final, so later calls return it without a query and leave
    // status at 0.
    if (st.generation != 0) return static_cast<DriverGeneration>(st.generation);
    std::array<char, user_id_size + 1> id{};
    const std::uint32_t result = get_user_id(id);
    if (result == 0) {
        // The whole answer, terminator included, is kept, so preboot_user_id needs no second query
        // on a newer driver.
        std::copy(id.begin(), id.end(), st.preboot_user_id);
        st.generation = static_cast<std::uint8_t>(DriverGeneration::newer);
    } else if (unknown_request(result)) {
        st.generation = static_cast<std::uint8_t>(DriverGeneration::older);
    } else if (status) {
        *status = result;
    }
    // Any other failure leaves generation at 0, which reads as unknown, so the next call asks the
    // driver again.
    return static_cast<DriverGeneration>(st.generation);
}

namespace {

// The user id for a generation already asked: the kept answer of the newer driver, the key
// information of an older one.
std::uint32_t user_id_of(DriverGeneration generation, std::span<char, user_id_size + 1> out) {
    if (generation == DriverGeneration::newer) {
        std::copy_n(driver_state().preboot_user_id, user_id_size, out.begin());
        return 0;
    }
    std::array<std::uint8_t, key_information_item_size> key_user{};
    const std::uint32_t result = dvx_get_logon_verifier(key_user.data(), nullptr, nullptr);
    if (result != 0) return result;
    // Only the first 16 bytes are taken; the terminator is the zero both callers wrote into out
    // before calling.
    std::copy_n(key_user.begin(), user_id_size, out.begin());
    return 0;
}

}  // namespace

std::uint32_t newer_driver_user_id(std::span<char, user_id_size + 1> out) {
    std::fill(out.begin(), out.end(), '\0');
    std::uint32_t status = 0;
    const DriverGeneration generation = driver_generation(&status);
    if (generation == DriverGeneration::unknown) return status;
    if (generation == DriverGeneration::older) return status_invalid_function;
    return user_id_of(generation, out);
}

std::uint32_t preboot_user_id(std::span<char, user_id_size + 1> out) {
    std::fill(out.begin(), out.end(), '\0');
    std::uint32_t status = 0;
    const DriverGeneration generation = driver_generation(&status);
    if (generation == DriverGeneration::unknown) return status;
    return user_id_of(generation, out);
}

}  // namespace dvx::driver
