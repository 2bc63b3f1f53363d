// Virtual clock: the machine's wall clock starts at a fixed local time and moves only when the
// process sleeps or a test advances it.
#include <ctime>

#include "platform/clock.h"
#include "platform/host/machine.h"

namespace dvx::platform {

namespace {
// 2026-12-04 22:47:32 local time, the moment every simulated machine starts.
constexpr std::int64_t start_epoch_s = 1796424452;
}

LocalTime local_time_now() {
    const std::uint64_t ms = host::machine().wall_clock_ms();
    const std::time_t t = static_cast<std::time_t>(start_epoch_s + static_cast<std::int64_t>(ms / 1000));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return LocalTime{static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
                     static_cast<std::uint16_t>(tm.tm_mday),        static_cast<std::uint16_t>(tm.tm_hour),
                     static_cast<std::uint16_t>(tm.tm_min),         static_cast<std::uint16_t>(tm.tm_sec),
                     static_cast<std::uint16_t>(ms % 1000)};
}

std::uint64_t system_time_as_filetime() {
    // The machine's local time is UTC; 11644473600 s lie between 1601-01-01 and 1970-01-01.
    const std::uint64_t ms = host::machine().wall_clock_ms();
    return (static_cast<std::uint64_t>(start_epoch_s) + 11644473600ull) * 10000000ull + ms * 10000ull;
}

std::uint32_t tick_count_ms() { return static_cast<std::uint32_t>(host::machine().now_ms()); }

void sleep_ms(std::uint32_t ms) {
    host::machine().count_sleep();
    host::machine().advance(ms);
}

}  // namespace dvx::platform
