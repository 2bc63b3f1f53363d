// Text port: MultiByteToWideChar / WideCharToMultiByte, the system's message texts through
// FormatMessageA, ntdll's message table and RtlNtStatusToDosError (loaded at run time).
#include <climits>

#include "platform/text.h"
#include "platform/win32/win32_handles.h"

namespace dvx::platform {

// The casts between char16_t and wchar_t buffers below rely on this.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is wchar_t on Windows");

namespace {

constexpr DWORD lang_user_default = 0x400;  // MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)

// FormatMessageA with an allocated buffer; false when the source has no text for the code.
// Inserts are never expanded: the texts are shown as they stand and no arguments are passed.
bool format_message(DWORD source_flags, HMODULE module, DWORD code, DWORD language, std::string* out) {
    char* text = nullptr;
    const DWORD flags = source_flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that
    // FormatMessageA fills with a LocalAlloc block, so text is freed with LocalFree on every path;
    // n counts characters without the terminator.
    const DWORD n = FormatMessageA(flags, module, code, language, reinterpret_cast<char*>(&text), 0, nullptr);
    if (n == 0 || !text) {
        if (text) LocalFree(text);
        return false;
    }
    out->assign(text, n);
    LocalFree(text);
    return true;
}

}  // namespace

bool multibyte_to_wide(std::uint32_t code_page, std::string_view text, std::u16string* out) {
    out->clear();
    // Empty input gives empty output, and the result only says whether the code page can be used;
    // CP_ACP is accepted even where IsValidCodePage refuses it.
    if (text.empty()) return IsValidCodePage(code_page) || code_page == CP_ACP;
    if (text.size() > INT_MAX) return false;
    const int in = static_cast<int>(text.size());
    // The length is passed as an int, hence the INT_MAX check. The first call measures and the
    // second fills; since the explicit length has no NUL in it, n is the exact character count and
    // no terminator is stored.
    const int n = MultiByteToWideChar(code_page, 0, text.data(), in, nullptr, 0);
    if (n <= 0) return false;
    out->resize(static_cast<std::size_t>(n));
    if (MultiByteToWideChar(code_page, 0, text.data(), in, reinterpret_cast<wchar_t*>(out->data()), n) != n) {
        out->clear();
        return false;
    }
    return true;
}

bool wide_to_multibyte(std::uint32_t code_page, std::u16string_view text, std::string* out) {
    out->clear();
    if (text.empty()) return IsValidCodePage(code_page) || code_page == CP_ACP;
    if (text.size() > INT_MAX) return false;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int in = static_cast<int>(text.size());
    // Same two-pass scheme as multibyte_to_wide; the default-character arguments are null, so
    // characters the code page cannot hold become its own default character.
    const int n = WideCharToMultiByte(code_page, 0, wide, in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out->resize(static_cast<std::size_t>(n));
    if (WideCharToMultiByte(code_page, 0, wide, in, out->data(), n, nullptr, nullptr) != n) {
        out->clear();
        return false;
    }
    return true;
}

bool system_error_text(std::uint32_t code, std::string* out) {
    // Language 0 lets FormatMessageA pick the language through its own fallback order.
    return format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, out);
}

bool ntstatus_text(std::uint32_t status, std::string* out) {
    // ntdll is loaded only for this call. With both source flags, its message table is searched
    // first and the system table is the fallback.
    const HMODULE ntdll = LoadLibraryA("NTDLL.DLL");
    if (!ntdll) return false;
    const bool found =
        format_message(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, ntdll, status, lang_user_default, out);
    FreeLibrary(ntdll);
    return found;
}

bool rtl_ntstatus_to_dos_error(std::uint32_t status, std::uint32_t* dos_error) {
    using Convert = ULONG(WINAPI*)(LONG);
    const HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll) return false;
    const auto convert =
        reinterpret_cast<Convert>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    // *dos_error is written only when the function was found, which the return value reports;
    // FreeLibrary comes after the call so the code stays mapped while it runs.
    if (convert) *dos_error = convert(static_cast<LONG>(status));
    FreeLibrary(ntdll);
    return convert != nullptr;
}

bool driver_file_message(std::string_view driver_path, std::uint32_t code, std::string* out, std::uint32_t* error) {
    out->clear();
    // Loaded as a data file, the driver's resources are mapped without running its code.
    const HMODULE driver = LoadLibraryExA(win32::z(driver_path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!driver) {
        *error = GetLastError();
        return false;
    }
    *error = 0;
    // A missing message is not a failure: the result stays true with out empty and *error 0, while
    // false with the load error means the file itself could not be opened.
    if (!format_message(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, driver, code, 0, out)) out->clear();
    FreeLibrary(driver);
    return true;
}

}  // namespace dvx::platform
