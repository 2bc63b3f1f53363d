// Authentication by the user policy: the Dorvanix password and then the finger.
#include "diag/log.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/progress_windows.h"

namespace dvx::dialogs {

int authenticate_by_policy() {
    const DialogServices& s = dialog_services();
    // These defaults remain for any value that authentication_factors does not set.
    std::uint32_t password = 1, fingerprint = 0;
    s.authentication_factors(&password, &fingerprint);
    int result = 0;
    if (password) {
        result = prompt_dorvanix_password(nullptr, nullptr);
        if (result != 1) return result;
    } else if (fingerprint) {
        diag::debug_line("Password authentication is disabled.");
        result = 1;
    } else {
        diag::log_line("In the user policy, password and fingerprint authentication are not required.");
        diag::log_line("For security reason, at least password authentication is required.");
        result = prompt_dorvanix_password(nullptr, nullptr);
        if (result != 1) return result;
    }
    // No fingerprint step when it is not required or no fingerprint data is available; result is 1
    // at this point.
    if (!fingerprint || !s.fingerprint_data_available()) return result;

    int match = 0;
    // The guard is started before the verification and stopped right after it, whatever status it
    // returns.
    start_fingerprint_guard();
    const std::uint32_t status = s.verify_fingerprint(&match, 1);
    stop_fingerprint_guard();
    // Any nonzero status, a cancel included, fails the authentication; only the log line differs.
    if (status != 0) {
        if (status == fingerprint_cancelled) {
            diag::log_line("User has canceled fingerprint authentication.");
        } else {
            diag::log_line("Fingerprint authentication return: 0x%X", status);
        }
        return 0;
    }
    // A match passes; a mismatch shows an error message and returns 0.
    if (match) return 1;
    show_message("Fingerprint mismatch.", error_style);
    return 0;
}

}  // namespace dvx::dialogs
