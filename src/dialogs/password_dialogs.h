// The password dialogs: the password prompt, the Dorvanix password check, authentication by
// the user policy, changing the Dorvanix password and setting a new one after a remote reset.
#pragma once
#include <cstdint>

namespace dvx::dialogs {

// The status of a fingerprint capture the user cancelled.
inline constexpr std::uint32_t fingerprint_cancelled = 0x1801;

// Template 103 with `label` (8-bit, the system's code page); 1 (OK) or 2 (Cancel), or 0 when the
// dialog cannot be created: nobody was asked, so it is not the user's Cancel (a caller that asks
// again after a Cancel would ask for ever). The entered text stays in the process-wide buffer
// until the caller clears it.
int prompt_password(const char* label);

// Asks for the Dorvanix password and checks it with the driver: 1 when it is correct, else 0.
// With buffer and size, the entered text (case policy applied) is copied, cut to size - 1
// characters, and *size becomes its length + 1. The thread's last error becomes the check's
// status (0 when cancelled). The entered text is zero-filled on every path.
int prompt_dorvanix_password(char* buffer, std::uint32_t* size);

// 1 when the user passed every authentication the user policy asks for, else 0.
int authenticate_by_policy();

// Template 107; 1 when the password was changed.
int change_dorvanix_password_dialog();

// Template 109; 1 when the new password was set on the token, else 2.
int new_password_dialog();

}  // namespace dvx::dialogs
