/*
 * Each check prints one PASS or FAIL line from a printf-style message, counts it and flushes
 * stdout. finish prints the totals and returns 1 if any check failed, otherwise 0.
 */
#include "smoke_report.h"

#include <cstdarg>
#include <cstdio>

namespace dvx::smoke {

namespace {
int g_passed = 0;
int g_failed = 0;
}  // namespace

bool check(bool ok, const char* format, ...) {
    ++(ok ? g_passed : g_failed);
    std::fputs(ok ? "PASS " : "FAIL ", stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return ok;
}

int failed_checks() { return g_failed; }

int finish() {
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    std::fflush(stdout);
    return g_failed ? 1 : 0;
}

}  // namespace dvx::smoke
