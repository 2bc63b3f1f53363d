// The suite edition the security driver reports, as the logon and the driver's own services
// tell them apart.
#pragma once

namespace dvx::driver {

enum class Edition { software, e_tessera, bio, bastion, roamer, unknown, other };

// Asks the driver for the platform name (compared without regard to case); a failed query
// (empty name) or any name not listed counts as `other`.
Edition current_edition();
Edition edition_from_name(const char* name);

inline bool is_token_edition(Edition e) { return e == Edition::e_tessera || e == Edition::bio; }
inline bool is_driver_token_edition(Edition e) { return e == Edition::bastion || e == Edition::roamer; }

}  // namespace dvx::driver
