// Which generation the security driver is, as the newer generation shows it: it names the
// pre-boot user (tag 0x80CE), which an older driver answers as a request it does not know. The
// answer cannot change while the driver runs, so it is asked once per process; a query that
// failed for any other reason (no device, a busy or failing driver) decides nothing and is
// asked again next time.
#pragma once
#include <cstdint>
#include <span>

#include "driver/queries/tag_queries.h"

namespace dvx::driver {

enum class DriverGeneration : std::uint8_t { unknown = 0, older = 4, newer = 5 };

// unknown when the driver could not tell; `status` (when given) then holds the failure of the
// user-id query, else 0.
DriverGeneration driver_generation(std::uint32_t* status = nullptr);

// The pre-boot user id as the newer driver names it (16 characters and a terminator, zeroed on
// failure). On an older driver the result is status_invalid_function; when the generation is
// unknown, the failure of the query.
std::uint32_t newer_driver_user_id(std::span<char, user_id_size + 1> out);

// The pre-boot user id of either generation: the newer driver's answer, or the user id of the
// key information of an older one. Zeroed output and the failure status when neither answers.
std::uint32_t preboot_user_id(std::span<char, user_id_size + 1> out);

}  // namespace dvx::driver
