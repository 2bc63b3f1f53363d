// Clock port: local wall-clock time, GetTickCount and Sleep.
#include "platform/clock.h"
#include "platform/win32/win32_handles.h"

namespace dvx::platform {

LocalTime local_time_now() {
    FILETIME utc{}, local{};
    SYSTEMTIME st{};
    GetSystemTimeAsFileTime(&utc);
    // If the UTC-to-local conversion fails, the UTC time is returned instead of zeros.
    if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
    FileTimeToSystemTime(&local, &st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

std::uint64_t system_time_as_filetime() {
    FILETIME utc{};
    GetSystemTimeAsFileTime(&utc);
    // The high word is shifted up 32 bits and ORed with the low word: high 1, low 5 gives
    // 4294967301.
    return (static_cast<std::uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
}

// Milliseconds since boot; the 32-bit count wraps after about 49.7 days.
std::uint32_t tick_count_ms() { return GetTickCount(); }

void sleep_ms(std::uint32_t ms) { Sleep(ms); }

}  // namespace dvx::platform
