/*
 * Calls the module's exported functions through call_cdecl with 32-bit argument words, and reads
 * the results back through Wine's registry with the ordinary Advapi calls. callee_popped tells who
 * cleans the stack: the registry exports must pop nothing, while each listed stdcall export must
 * pop exactly its argument bytes. check_set writes the "Text" value that check_query and
 * check_query_and_type later read. check_query creates "Number", so the calls must run in the
 * order set, query, query-and-type. run_registry_export_checks removes the test key and its parent
 * at the end.
 */
#include "smoke_exports.h"

#include <cstdint>
#include <cstring>

#include "cdecl_call.h"
#include "smoke_report.h"

namespace dvx::smoke {

namespace {

constexpr const char* test_key = "Software\\Brenhold\\Smoke Test\\Exports";
// sizeof(text) counts the terminating zero, so it is the REG_SZ byte size passed and the size a
// query must report back.
constexpr char text[] = "Written through RegSetEntryValue";
// Every call takes 32-bit argument words, so the predefined key handle and all pointers are passed
// as their low 32 bits.
const std::uint32_t hklm = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(HKEY_LOCAL_MACHINE));

std::uint32_t arg(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// A missing export is logged as a failed check and returns null, which the caller uses to skip the
// checks that need it.
const void* entry(HMODULE module, const char* name) {
    const void* f = reinterpret_cast<const void*>(GetProcAddress(module, name));
    check(f != nullptr, "export %s present", name);
    return f;
}

// Arguments are root key, subkey, value name, type, data and byte size. The last error is set to
// 1234 first, so reading 0 afterwards proves the export itself set it.
void check_set(const void* set_entry) {
    const std::uint32_t args[] = {hklm, arg(test_key), arg("Text"), REG_SZ, arg(text), sizeof(text)};
    SetLastError(1234);
    const CdeclResult r = call_cdecl(set_entry, args, 6);
    const DWORD thread_error = GetLastError();
    check(r.value == 0 && r.callee_popped == 0 && thread_error == 0,
          "RegSetEntryValue(HKLM\\%s, Text) -> %lu, callee popped %lu bytes, last error %lu (want 0, 0, 0)", test_key,
          static_cast<unsigned long>(r.value), static_cast<unsigned long>(r.callee_popped),
          static_cast<unsigned long>(thread_error));

    // The value is read back with RegQueryValueExA directly, so this check does not depend on the
    // module's own query export.
    HKEY key = nullptr;
    char stored[64] = {};
    DWORD type = 0, size = sizeof(stored);
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, test_key, 0, KEY_QUERY_VALUE, &key);
    if (rc == ERROR_SUCCESS) {
        rc = RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
        RegCloseKey(key);
    }
    check(rc == ERROR_SUCCESS && type == REG_SZ && std::strcmp(stored, text) == 0,
          "Wine's registry holds the value written (RegQueryValueExA -> %ld, type %lu, \"%s\")", rc,
          static_cast<unsigned long>(type), stored);
}

void check_query(const void* query_entry) {
    HKEY key = nullptr;
    // Four distinct bytes, so any reordered or partial copy differs from the expected value.
    const DWORD number = 0x01020304;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, test_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        RegCloseKey(key);
    }
    check(rc == ERROR_SUCCESS, "RegSetValueExA(HKLM\\%s, Number) -> %ld", test_key, rc);

    DWORD read = 0;
    // Here the size is passed by value, unlike the AndType and underscore variants, which take a
    // pointer to it.
    const std::uint32_t args[] = {hklm, arg(test_key), arg("Number"), arg(&read), sizeof(read)};
    CdeclResult r = call_cdecl(query_entry, args, 5);
    check(r.value == 0 && r.callee_popped == 0 && read == number,
          "RegQueryEntryValue(Number) -> %lu, callee popped %lu bytes, value 0x%08lX (want 0, 0, 0x01020304)",
          static_cast<unsigned long>(r.value), static_cast<unsigned long>(r.callee_popped),
          static_cast<unsigned long>(read));

    // This sentinel must survive a lookup of a missing value, which must return
    // ERROR_FILE_NOT_FOUND (2).
    DWORD untouched = 0xA5A5A5A5;
    const std::uint32_t missing[] = {hklm, arg(test_key), arg("Missing"), arg(&untouched), sizeof(untouched)};
    r = call_cdecl(query_entry, missing, 5);
    check(r.value == ERROR_FILE_NOT_FOUND && untouched == 0xA5A5A5A5,
          "RegQueryEntryValue(missing value) -> %lu, buffer untouched (want 2)", static_cast<unsigned long>(r.value));

    // "Text" needs 33 bytes, so 4 bytes must give ERROR_MORE_DATA (234).
    char small[4] = {};
    const std::uint32_t too_small[] = {hklm, arg(test_key), arg("Text"), arg(small), sizeof(small)};
    r = call_cdecl(query_entry, too_small, 5);
    check(r.value == ERROR_MORE_DATA, "RegQueryEntryValue(Text into 4 bytes) -> %lu (want 234)",
          static_cast<unsigned long>(r.value));

    // A value that does not fit leaves the caller's buffer as it was.
    char kept[8];
    std::memset(kept, 0xCC, sizeof kept);
    const std::uint32_t not_fitting[] = {hklm, arg(test_key), arg("Text"), arg(kept), sizeof(kept)};
    r = call_cdecl(query_entry, not_fitting, 5);
    bool untouched_kept = true;
    for (char c : kept) untouched_kept = untouched_kept && static_cast<unsigned char>(c) == 0xCC;
    check(r.value == ERROR_MORE_DATA && untouched_kept,
          "RegQueryEntryValue(Text into 8 bytes) -> %lu, buffer untouched (want 234)", static_cast<unsigned long>(r.value));

    // A claimed size far beyond the value reads the value: the scratch buffer is sized by the
    // value, not by the claim.
    char large[64] = {};
    // The elapsed time is only printed, not checked; only the status and the copied text decide
    // the result.
    const std::uint32_t claimed[] = {hklm, arg(test_key), arg("Text"), arg(large), 0x7FFFFFFF};
    const DWORD t0 = GetTickCount();
    r = call_cdecl(query_entry, claimed, 5);
    const DWORD took = GetTickCount() - t0;
    check(r.value == 0 && std::strcmp(large, text) == 0,
          "RegQueryEntryValue(Text, claimed size 0x7FFFFFFF) -> %lu in %lu ms (want 0 and the text)",
          static_cast<unsigned long>(r.value), static_cast<unsigned long>(took));
}

void check_query_and_type(const void* query_and_type, const void* query_size) {
    char buffer[64] = {};
    DWORD size = sizeof(buffer), type = 0;
    // size is in-out: 64 bytes go in, and sizeof(text) must come back along with REG_SZ in type.
    const std::uint32_t args[] = {hklm, arg(test_key), arg("Text"), arg(buffer), arg(&size), arg(&type)};
    CdeclResult r = call_cdecl(query_and_type, args, 6);
    check(r.value == 0 && r.callee_popped == 0 && size == sizeof(text) && type == REG_SZ &&
              std::strcmp(buffer, text) == 0,
          "RegQueryEntryValueAndType(Text) -> %lu, callee popped %lu bytes, %lu bytes of type %lu",
          static_cast<unsigned long>(r.value), static_cast<unsigned long>(r.callee_popped),
          static_cast<unsigned long>(size), static_cast<unsigned long>(type));

    DWORD read = 0, read_size = sizeof(read);
    // For _RegQueryEntryValue the size pointer must come back as 4 for the DWORD value.
    const std::uint32_t sized[] = {hklm, arg(test_key), arg("Number"), arg(&read), arg(&read_size)};
    r = call_cdecl(query_size, sized, 5);
    check(r.value == 0 && r.callee_popped == 0 && read == 0x01020304 && read_size == 4,
          "_RegQueryEntryValue(Number) -> %lu, callee popped %lu bytes, %lu bytes", static_cast<unsigned long>(r.value),
          static_cast<unsigned long>(r.callee_popped), static_cast<unsigned long>(read_size));
}

// The stdcall exports for the suite's programs, with the argument bytes each pops. With no
// security driver under Wine every call fails early; null arguments must be refused, not used.
struct StdcallExport {
    const char* name;
    // These are the argument bytes the callee must pop; bytes / 4 is the number of 32-bit
    // arguments passed.
    std::uint32_t bytes;
};
constexpr StdcallExport stdcall_exports[] = {
    {"get_error_message_s", 8},
    {"get_dvxw2k_error_message", 12},
    {"dvx_get_logon_verifier", 12},
    {"get_user_keys_by_tag", 16},
    {"get_certificate_user_keys", 12},
    {"read_oem_version", 0},
    {"ec_dsa_verify", 28},
    {"ec_dsa_verify_predefined_key", 24},
    {"ec_dsa_generate", 28},
    {"ec_dsa_generate_predefined_key", 24},
    {"ec_el_gamal_encrypt", 24},
    {"ec_el_gamal_encrypt_predefined_key", 20},
    {"ec_el_gamal_decrypt", 24},
    {"ec_el_gamal_decrypt_predefined_key", 20},
    {"ec_generate_key_pair", 16},
    {"ec_get_hash_of_ov_public_key", 8},
    {"ec_query_predefined_public_key", 12},
    {"bc_cipher", 40},
    {"bc_cipher_predefined_key", 36},
    {"calculate_hash", 20},
};

// Every stdcall export is called with all-zero arguments, so every pointer argument is null. Ten
// words cover the largest entry of 40 bytes. Only the stack cleanup is checked, not the return
// value.
void check_stdcall_exports(HMODULE module) {
    const std::uint32_t zeros[10] = {};
    for (const auto& e : stdcall_exports) {
        const void* f = reinterpret_cast<const void*>(GetProcAddress(module, e.name));
        if (!f) {
            check(false, "export %s present", e.name);
            continue;
        }
        const CdeclResult r = call_cdecl(f, zeros, e.bytes / 4);
        check(r.callee_popped == e.bytes, "%s is stdcall: callee popped %lu bytes (want %lu)", e.name,
              static_cast<unsigned long>(r.callee_popped), static_cast<unsigned long>(e.bytes));
    }
}

}  // namespace

// The stdcall checks run first and do not touch the test key. Each registry check runs only if the
// exports it needs were found.
void run_registry_export_checks(HMODULE module) {
    check_stdcall_exports(module);
    const void* set_entry = entry(module, "RegSetEntryValue");
    const void* query_entry = entry(module, "RegQueryEntryValue");
    const void* query_and_type = entry(module, "RegQueryEntryValueAndType");
    const void* query_size = entry(module, "_RegQueryEntryValue");
    if (set_entry) check_set(set_entry);
    if (query_entry) check_query(query_entry);
    if (query_and_type && query_size) check_query_and_type(query_and_type, query_size);
    // RegDeleteKeyA removes only a key without subkeys, so the test key goes first and then "Smoke
    // Test"; Software\Brenhold itself stays.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, test_key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Brenhold\\Smoke Test");
}

}  // namespace dvx::smoke
