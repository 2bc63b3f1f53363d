// Packing of the Kerberos requests and protection of their passwords.
#include "provider/kerb_packing.h"

#include <span>

#include "diag/log.h"
#include "platform/com_memory.h"
#include "platform/credentials.h"
#include "provider/com_strings.h"
#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::provider {

namespace {

// The logon head is 4 bytes of message type plus 8 bytes per counted string (two 16-bit lengths
// and a 32-bit offset), so 4 + 3*8 = 28, and the 8-byte logon id brings it to 36. The change head
// is 4 + 4*8 = 36, plus one flag byte and 3 pad bytes, making 40.
constexpr std::uint32_t logon_head_size = 36;
constexpr std::uint32_t change_head_size = 40;
// make_counted_string rejects a text once its character count reaches this value.
constexpr std::size_t max_counted_chars = 65535;

// Has no null check; both callers test for null before calling. The count excludes the terminator.
std::size_t length_of(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

std::u16string_view view(const CountedString& s) {
    // length is in bytes, so halving it gives characters. A string with no buffer yields an empty
    // view and adds no bytes to the packed body.
    return s.buffer ? std::u16string_view(s.buffer, s.length / 2u) : std::u16string_view();
}

// Length, maximum length and offset of one counted string in the packed head.
void write_head_field(util::ByteWriter& w, const CountedString& s, std::uint32_t offset) {
    // The length is written for both the length and the maximum length, because the packed body
    // holds exactly length bytes of each string.
    w.le16(s.length).le16(s.length).le32(offset);
}

// One allocation of task memory for a packed request, written through the cursor.
com::HRESULT allocate(std::uint32_t size, std::uint8_t** buffer) {
    *buffer = static_cast<std::uint8_t*>(platform::task_mem_alloc(size));
    return *buffer ? com::S_OK : com::E_OUTOFMEMORY;
}

// ORs in the facility bit that marks an HRESULT as carrying an NT status. Callers only pass a
// nonzero status.
com::HRESULT hresult_from_nt(std::uint32_t status) { return static_cast<com::HRESULT>(status | 0x10000000u); }

}  // namespace

// The counted string points at text without copying it, so the caller's string must outlive the
// request and any packing made from it.
com::HRESULT make_counted_string(const char16_t* text, CountedString* out) noexcept {
    *out = CountedString{};
    if (!text) return com::E_INVALIDARG;
    std::size_t chars = 0;
    while (text[chars] != 0) {
        // Because the loop stops at 65535 characters, at most 65534 are accepted. From 32768
        // characters on, the text passes this check but fails the 16-bit byte test below; for
        // example, 40000 characters is 80000 bytes.
        if (++chars >= max_counted_chars) return com::E_INVALIDARG;
    }
    const std::size_t bytes = 2 * chars;
    if (bytes > 0xFFFF) return hresult_arithmetic_overflow;
    out->length = static_cast<std::uint16_t>(bytes);
    out->maximum_length = out->length;
    out->buffer = text;
    return com::S_OK;
}

com::HRESULT KerbInteractiveUnlockLogonInit(const char16_t* domain, const char16_t* user, const char16_t* password,
                                            std::uint32_t scenario, KerbInteractiveLogonRequest* out) noexcept {
    diag::debug_line("KerbInteractiveUnlockLogonInit()");
    *out = KerbInteractiveLogonRequest{};
    com::HRESULT hr = make_counted_string(domain, &out->logon_domain);
    if (hr == com::S_OK) hr = make_counted_string(user, &out->user_name);
    if (hr == com::S_OK) hr = make_counted_string(password, &out->password);
    if (hr != com::S_OK) return hr;
    // The credential prompt shares the plain interactive logon type with LOGON. Change password
    // and every other scenario fail here, after the strings have already been filled in.
    switch (scenario) {
        case com::CPUS_LOGON:
        case com::CPUS_CREDUI: out->message_type = KerbInteractiveLogon; return com::S_OK;
        case com::CPUS_UNLOCK_WORKSTATION: out->message_type = KerbWorkstationUnlockLogon; return com::S_OK;
        default: return com::E_FAIL;
    }
}

com::HRESULT KerbLogonRequestPack(const KerbInteractiveLogonRequest& request, std::uint8_t** buffer,
                                  std::uint32_t* size) noexcept {
    *buffer = nullptr;
    *size = 0;
    // Offsets count from the start of the buffer. With a 2-character domain, a 3-character user
    // and an 8-character password, the strings start at 36, 40 and 46, and total is 62 bytes.
    const std::uint32_t domain_at = logon_head_size;
    const std::uint32_t user_at = domain_at + request.logon_domain.length;
    const std::uint32_t password_at = user_at + request.user_name.length;
    const std::uint32_t total = password_at + request.password.length;
    std::uint8_t* out = nullptr;
    if (const com::HRESULT hr = allocate(total, &out); hr != com::S_OK) return hr;
    // The writer is bounded to exactly total bytes, so writing past the end sets its failed state
    // instead of overrunning the allocation.
    util::ByteWriter w(std::span<std::uint8_t>(out, total));
    w.le32(request.message_type);
    write_head_field(w, request.logon_domain, domain_at);
    write_head_field(w, request.user_name, user_at);
    write_head_field(w, request.password, password_at);
    w.le64(request.logon_id);
    w.utf16le(view(request.logon_domain)).utf16le(view(request.user_name)).utf16le(view(request.password));
    // If the bytes written differ from the computed total, the layout and the offsets disagree.
    // The partly written buffer may already hold a password, so it is wiped before it is freed.
    if (w.failed() || w.offset() != total) {
        free_secret_buffer(out, total);
        return com::E_UNEXPECTED;
    }
    *buffer = out;
    *size = total;
    return com::S_OK;
}

com::HRESULT KerbInteractiveChangePasswordInit(const char16_t* domain, const char16_t* account,
                                               const char16_t* old_password, const char16_t* new_password,
                                               std::uint32_t scenario, KerbChangePasswordRequest* out) noexcept {
    diag::debug_line("KerbInteractiveChangePasswordInit");
    *out = KerbChangePasswordRequest{};
    com::HRESULT hr = make_counted_string(domain, &out->domain_name);
    if (hr == com::S_OK) hr = make_counted_string(account, &out->account_name);
    if (hr == com::S_OK) hr = make_counted_string(old_password, &out->old_password);
    if (hr == com::S_OK) hr = make_counted_string(new_password, &out->new_password);
    if (hr != com::S_OK) return hr;
    // The scenario is checked only after the strings, so a bad string is reported ahead of a wrong
    // scenario.
    if (scenario != com::CPUS_CHANGE_PASSWORD) return com::E_FAIL;
    out->message_type = KerbChangePasswordMessage;
    out->impersonating = true;
    return com::S_OK;
}

com::HRESULT KerbChangePasswordPack(const KerbChangePasswordRequest& request, std::uint8_t** buffer,
                                    std::uint32_t* size) noexcept {
    diag::debug_line("KerbChangePasswordPack");
    *buffer = nullptr;
    *size = 0;
    const std::uint32_t domain_at = change_head_size;
    const std::uint32_t account_at = domain_at + request.domain_name.length;
    const std::uint32_t old_at = account_at + request.account_name.length;
    const std::uint32_t new_at = old_at + request.old_password.length;
    const std::uint32_t total = new_at + request.new_password.length;
    std::uint8_t* out = nullptr;
    if (const com::HRESULT hr = allocate(total, &out); hr != com::S_OK) return hr;
    util::ByteWriter w(std::span<std::uint8_t>(out, total));
    w.le32(request.message_type);
    write_head_field(w, request.domain_name, domain_at);
    write_head_field(w, request.account_name, account_at);
    write_head_field(w, request.old_password, old_at);
    write_head_field(w, request.new_password, new_at);
    // The flag takes one byte, and three zero bytes pad the head to 40 so the strings start where
    // the offsets above say.
    w.u8(request.impersonating ? 1 : 0).fill(3, 0);
    w.utf16le(view(request.domain_name)).utf16le(view(request.account_name));
    w.utf16le(view(request.old_password)).utf16le(view(request.new_password));
    if (w.failed() || w.offset() != total) {
        free_secret_buffer(out, total);
        return com::E_UNEXPECTED;
    }
    *buffer = out;
    *size = total;
    return com::S_OK;
}

com::HRESULT ProtectPasswordCopy(const char16_t* password, std::uint32_t scenario, com::PWSTR* out) noexcept {
    *out = nullptr;
    // A null or empty password becomes an empty copy rather than an error.
    if (!password || password[0] == 0) return com_strdup(u"", out);
    if (scenario == com::CPUS_CREDUI || platform::cred_is_protected(password)) return com_strdup(password, out);

    const auto chars = static_cast<std::uint32_t>(length_of(password) + 1);
    std::uint32_t needed = 0;
    std::uint32_t error = 0;
    // The first call passes no buffer, only to learn the needed size in characters. It is expected
    // to fail with insufficient buffer, so a success here, or any other error, counts as failure.
    if (platform::cred_protect(password, chars, nullptr, &needed, &error)) return com::E_FAIL;
    if (error != platform::error_insufficient_buffer) return com::hresult_from_win32(error);
    if (needed == 0) return com::hresult_from_win32(platform::error_insufficient_buffer);
    // needed counts characters, hence the multiplication by the character size.
    auto* protected_text = static_cast<char16_t*>(platform::task_mem_alloc(needed * sizeof(char16_t)));
    if (!protected_text) return com::E_OUTOFMEMORY;
    std::uint32_t capacity = needed;
    if (!platform::cred_protect(password, chars, protected_text, &capacity, &error)) {
        // Whatever the failed call may have written into the buffer is wiped before the memory is
        // freed.
        util::secure_wipe(protected_text, needed * sizeof(char16_t));
        platform::task_mem_free(protected_text);
        return com::hresult_from_win32(error);
    }
    *out = protected_text;
    return com::S_OK;
}

com::HRESULT RetrieveNegotiateAuthPackage(std::uint32_t* package) noexcept {
    platform::Handle lsa = platform::invalid_handle;
    const std::uint32_t connected = platform::lsa_connect_untrusted(&lsa);
    if (connected != 0) return hresult_from_nt(connected);
    std::uint32_t id = 0;
    const std::uint32_t looked_up = platform::lsa_lookup_authentication_package(lsa, "Negotiate", &id);
    // Deregistering before the lookup result is checked releases the LSA handle on both paths.
    // *package is written only on success.
    platform::lsa_deregister_logon_process(lsa);
    if (looked_up != 0) return hresult_from_nt(looked_up);
    *package = id;
    return com::S_OK;
}

void free_secret_buffer(void* buffer, std::uint32_t size) noexcept {
    if (!buffer) return;
    util::secure_wipe(buffer, size);
    platform::task_mem_free(buffer);
}

void free_secret_string(com::PWSTR text) noexcept {
    if (!text) return;
    // Only the characters before the terminator are wiped; the terminator is zero already.
    util::secure_wipe(text, length_of(text) * sizeof(char16_t));
    platform::task_mem_free(text);
}

}  // namespace dvx::provider
