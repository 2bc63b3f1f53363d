// Clock port: wall-clock time, a millisecond tick and sleeping. On host the clock is virtual:
// sleeping advances it and returns at once.
#pragma once
#include <cstdint>

namespace dvx::platform {

struct LocalTime {
    std::uint16_t year, month, day, hour, minute, second, milliseconds;
};

LocalTime local_time_now();
// GetSystemTimeAsFileTime: UTC in 100-ns units since 1601-01-01.
std::uint64_t system_time_as_filetime();
std::uint32_t tick_count_ms();
void sleep_ms(std::uint32_t ms);

}  // namespace dvx::platform
