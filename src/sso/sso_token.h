// The accounts on the user's token: through the card on "E-Tessera" and "BIO", through the
// security driver's single sign-on data command on "Bastion" and "Roamer". Both move the
// 761-byte token area (token_area.h); the blob the callers see is the ordinary 4096-byte one.
#pragma once
#include <cstdint>
#include <string_view>

namespace dvx::sso {

// 0 on success; else the card status code, the driver's first non-zero status, or -1 for an
// area that fails its checks (the blob is then all zero and the table empty).
std::uint32_t load_sso_from_token(std::string_view platform, std::uint8_t* blob, std::uint32_t size);
// 0 on success (also when the user declines to replace the least recently used account: nothing
// is written then), else the card status code or the driver's first non-zero status. `stored`
// (sso_blob_size bytes) receives the blob as written: without the accounts that did not fit.
std::uint32_t save_sso_to_token(std::string_view platform, const std::uint8_t* blob, std::uint32_t size,
                                std::uint8_t* stored);

}  // namespace dvx::sso
