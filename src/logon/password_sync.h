// Keeping the Dorvanix password equal to the Windows password when the user policy asks for
// it: after a Windows password change the new Windows password (cut to the longest Dorvanix
// password) becomes the Dorvanix password.
#pragma once

namespace dvx::logon {

// 8-bit texts; the old Windows password may be null. 1 unless a change was tried and did not
// succeed (a user who declines to give the existing Dorvanix password leaves both passwords
// as they are and gets 0).
int synchronize_password(const char* user, const char* new_password, const char* old_password);

// The same for wide texts (the result handling's entry): converted to the system code page,
// the copies wiped afterwards.
int synchronize_password_wide(const char16_t* user, const char16_t* new_password, const char16_t* old_password);

}  // namespace dvx::logon
