// The steps of process attach and detach that belong to other subsystems: the token reader
// session, the policies and legacy migration, and the secrets and driver handle to clear.
#pragma once

namespace dvx::module {

void attach_token_session();
void attach_policies_and_migration();
void detach_token_session();
void detach_secrets_and_driver();

}  // namespace dvx::module
