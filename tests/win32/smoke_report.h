// One line per check ("PASS ..." / "FAIL ...") and the closing tally "N passed, M failed".
#pragma once

namespace dvx::smoke {

// Prints the check's line; returns ok.
bool check(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
int failed_checks();
// Prints the tally line; returns the process exit code (0 when nothing failed).
int finish();

}  // namespace dvx::smoke
