/*
 * Runs a named dialog and hands its answer back through result; any failure, including a thrown
 * exception, answers 87.
 */
#include "dialog_export.h"

#include "named_dialog.h"

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimDialog(const char* name, std::int32_t* result) noexcept {
    constexpr std::uint32_t invalid_parameter = 87;
    if (!name || !result) return invalid_parameter;
    try {
        int answer = 0;
        // The answer goes into result only after the dialog succeeds, so every failure leaves the
        // caller's value untouched.
        if (!cpsim::open_named_dialog(name, &answer)) return invalid_parameter;
        *result = answer;
        return 0;
    } catch (...) {
        return invalid_parameter;
    }
}
