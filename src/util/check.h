// Checks of programming errors. In debug builds and in the checked builds of the tests
// (DVX_CHECKED), a failed check prints where it failed and aborts; the product's release build
// compiles them out and relies on the caller's fallback.
#pragma once

#if !defined(NDEBUG) || defined(DVX_CHECKED)
#include <cstdio>
#include <cstdlib>
#define DVX_CHECKS_ACTIVE 1
#define DVX_CHECK(condition, what)                                                          \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, (what)); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)
#else
#define DVX_CHECKS_ACTIVE 0
#define DVX_CHECK(condition, what) static_cast<void>(sizeof(!(condition)))
#endif
