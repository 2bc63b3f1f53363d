// The Kerberos requests the tile hands Windows for the Negotiate package: an interactive (or
// workstation-unlock) logon and a change-password request, built from counted strings that
// point at the caller's texts and packed into one self-relative buffer of COM task memory, and
// the protection of the passwords that go into them.
#pragma once
#include <cstdint>

#include "module/com_interfaces.h"

namespace dvx::provider {

// A counted UTF-16 string: lengths in bytes without terminator; the buffer is the caller's.
struct CountedString {
    std::uint16_t length = 0;
    std::uint16_t maximum_length = 0;
    const char16_t* buffer = nullptr;
};

inline constexpr std::uint32_t KerbInteractiveLogon = 2;
inline constexpr std::uint32_t KerbWorkstationUnlockLogon = 7;
inline constexpr std::uint32_t KerbChangePasswordMessage = 7;
inline constexpr com::HRESULT hresult_arithmetic_overflow = static_cast<com::HRESULT>(0x80070216u);

struct KerbInteractiveLogonRequest {
    std::uint32_t message_type = 0;
    CountedString logon_domain, user_name, password;
    std::uint64_t logon_id = 0;
};

struct KerbChangePasswordRequest {
    std::uint32_t message_type = 0;
    CountedString domain_name, account_name, old_password, new_password;
    bool impersonating = false;
};

// E_INVALIDARG for a null text or one of 65535 characters or more; 0x80070216 when the byte
// length does not fit 16 bits.
com::HRESULT make_counted_string(const char16_t* text, CountedString* out) noexcept;

// Message type 2 for scenarios 1 and 4, 7 for 2; E_FAIL for any other scenario.
com::HRESULT KerbInteractiveUnlockLogonInit(const char16_t* domain, const char16_t* user, const char16_t* password,
                                            std::uint32_t scenario, KerbInteractiveLogonRequest* out) noexcept;
// 36 bytes of head, then domain, user and password back to back; *buffer is COM task memory.
com::HRESULT KerbLogonRequestPack(const KerbInteractiveLogonRequest& request, std::uint8_t** buffer,
                                  std::uint32_t* size) noexcept;

// Scenario 3 only (else E_FAIL); message type 7, impersonating set.
com::HRESULT KerbInteractiveChangePasswordInit(const char16_t* domain, const char16_t* account,
                                               const char16_t* old_password, const char16_t* new_password,
                                               std::uint32_t scenario, KerbChangePasswordRequest* out) noexcept;
// 40 bytes of head, then domain, account, old and new password back to back.
com::HRESULT KerbChangePasswordPack(const KerbChangePasswordRequest& request, std::uint8_t** buffer,
                                    std::uint32_t* size) noexcept;

// A COM task memory copy of the password in the system's protected form; a plain copy for the
// credential prompt (scenario 4) and for a password that is protected already.
com::HRESULT ProtectPasswordCopy(const char16_t* password, std::uint32_t scenario, com::PWSTR* out) noexcept;

// The Negotiate package's id, asked of LSA.
com::HRESULT RetrieveNegotiateAuthPackage(std::uint32_t* package) noexcept;

// Frees COM task memory that held a secret after zero-filling its bytes (a packed request) or
// its characters up to the terminator (a password copy). Null is fine.
void free_secret_buffer(void* buffer, std::uint32_t size) noexcept;
void free_secret_string(com::PWSTR text) noexcept;

}  // namespace dvx::provider
