// Wine test of the dialogs as a user sees them: opens every dialog template of dvxcp.dll's
// resources with the texts the dialogs set at run time, in the language Wine runs in, checks the
// windows through the Win32 API (the window, each control of the template table with its class,
// the caption and the texts) and saves a PNG picture of each window.
//
//   dvx_dialogs.exe <dvxcp.dll> <picture folder> <en|de|hu|ja>
//
// The dialog code is linked into this program (the DLL exports nothing for it); the templates
// and the banner come from the DLL's resources, as in the product.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag/catalogue.h"
#include "dialogs/account_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/dialogs_state.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/progress_windows.h"
#include "dialogs/token_dialogs.h"
#include "png_writer.h"
#include "smoke_report.h"
#include "sso/sso_store.h"

using dvx::smoke::check;
namespace dlg = dvx::dialogs;

namespace {

// Maps each language argument to the primary language the system must report. main checks that
// match before any dialog opens.
struct Language {
    const char* tag;
    WORD primary;
};
constexpr Language languages[] = {{"en", LANG_ENGLISH}, {"de", LANG_GERMAN}, {"hu", LANG_HUNGARIAN}, {"ja", LANG_JAPANESE}};
// main sets this once from argv[3], and inspect reads it to add the Japanese check.
const Language* g_language = nullptr;
// The pictures go to this folder, each file named after its case.
std::string g_folder;

// The token dialogs run their own logic against a fake token: a serial number, a challenge and
// no reader session to close.
bool fake_serial(std::uint8_t* out) {
    // Eight bytes, each 0x10 * i + 0x0F - i: 0x0F, 0x1E, 0x2D and so on.
    for (std::uint8_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(0x10 * i + 0x0F - i);
    return true;
}
bool fake_challenge(char* text, std::size_t size) {
    static const char challenge[] = "5A3C0F1E2D4B69788796A5B4C3D2E1F0";
    // Fails when the buffer cannot hold the whole text with its terminating zero.
    if (size < sizeof challenge) return false;
    std::memcpy(text, challenge, sizeof challenge);
    return true;
}
// Replaces the token hooks so the token dialogs run without a reader. A token is always reported
// present, and a reset always begins.
void install_token_services() {
    dlg::DialogServices& s = dlg::dialog_services();
    s.serial_number = fake_serial;
    s.begin_token_reset = [] { return true; };
    s.token_reset_challenge = fake_challenge;
    s.end_token_reset = [] {};
    s.token_present = [](bool* present) { *present = true; return true; };
}

// The fake services: a machine with three remembered accounts and no driver.
std::uint8_t g_accounts[dvx::sso::sso_blob_size] = {};
std::uint32_t load_accounts(std::uint8_t* blob, std::uint32_t size) {
    // Copies at most the blob's size and always returns 0, so the accounts dialog sees the three
    // accounts that install_services wrote.
    std::memcpy(blob, g_accounts, size < sizeof g_accounts ? size : sizeof g_accounts);
    return 0;
}
void install_services() {
    // The three accounts are written into the blob before the hooks are installed, and the preboot
    // user below is one of them.
    for (const char16_t* name : {u"cleo", u"bert", u"anna"})
        dvx::sso::update_gina_data(g_accounts, sizeof g_accounts, name, u"-", u"OFFICE", 1, 0);
    dlg::DialogServices& s = dlg::dialog_services();
    s.load_accounts = load_accounts;
    s.platform_name = [] { return "Software"; };
    s.change_strategy = [](std::uint8_t* out) -> std::uint32_t { *out = 0; return 0; };
    s.password_sync_required = [] { return 0; };
    s.preboot_user = [] { return "anna"; };
    install_token_services();
}

struct Texts {
    std::uint32_t id;
    const char* english;
};

const char* const locked_text =
    "You\x92ve entered incorrect password for more than the number of times allowed.\nThe e-tessera is locked now.\n\n"
    "To unlock, please reset your e-tessera password at the Overseer, or do remote reset password.";
const char* const insert_text = "e-tessera is not inserted.\nPlease insert your smart card or token now.";

const std::vector<Texts> texts_115{{1020, locked_text}, {1018, "Reset at the admin station"}, {1019, "Remote reset password"}};
const std::vector<Texts> texts_116{{1039, "Please contact your administrator to get the correct response"},
                                   {1026, "Serial number:"}, {1025, "Challenge:"}, {1019, "Response:"},
                                   {IDOK, "OK"}, {IDCANCEL, "Cancel"}};
const std::vector<Texts> texts_118{{1040, insert_text}};

// Describes one dialog to open and check: its template id, how it is opened and closed, the
// English texts its controls must show once translated, whether it has the frame's caption, and
// the command that ends it.
struct Case {
    const char* name;
    std::uint32_t id;
    void (*open)();
    void (*close)();  // null: a modal dialog, closed with Cancel
    std::vector<Texts> expected;
    bool framed;  // caption and banner of the frame
    UINT leave = IDCANCEL;  // the command that closes a modal dialog
};

void wait_for_verifying_to_close() {
    // end_verifying asks the window to go. The loop then waits up to 50 x 100 ms for the shared
    // state to report no window, so that the next case does not find this one still open.
    dlg::end_verifying();
    for (int i = 0; i < 50 && dlg::dialogs_state().verifying.window != 0; ++i) Sleep(100);
}

const std::vector<Case>& cases() {
    // The list is built on the first call. The case names become the picture file names and appear
    // in every check message. Two cases share template 117, each with its own text.
    static const std::vector<Case> list{
        {"103_password_prompt", 103, [] { dlg::prompt_password(dvx::diag::translate_text("Dorvanix\xAE password:")); },
         nullptr, {{1013, "Dorvanix\xAE password:"}, {IDOK, "OK"}, {IDCANCEL, "Cancel"}}, true},
        {"104_logon_as", 104, [] { dlg::logon_as_dialog(); }, nullptr,
         {{1003, "Logon as:"}, {IDOK, "OK"}, {IDCANCEL, "Cancel"}}, true},
        {"105_accounts", 105, [] { dlg::sso_accounts_dialog(); }, nullptr,
         {{1008, "Existing Single SignOn Account(s):"}, {3, "Delete"}, {1015, "Save"}, {IDCANCEL, "Cancel"}}, true},
        {"106_options", 106, [] { dlg::options_dialog(); }, nullptr,
         {{1009, "Manage Single SignOn..."}, {4, "Change Dorvanix\xAE Password"}, {IDOK, "OK"}}, true},
        {"107_change_password", 107, [] { dlg::change_dorvanix_password_dialog(); }, nullptr,
         {{1010, "Old Dorvanix\xAE password:"}, {1011, "New Dorvanix\xAE password:"},
          {1012, "Confirm new Dorvanix\xAE password:"}, {IDOK, "OK"}, {IDCANCEL, "Cancel"}}, true},
        {"109_new_password", 109, [] { dlg::new_password_dialog(); }, nullptr,
         {{1039, "Please enter a new Dorvanix\xAE password."}, {1016, "New Dorvanix\xAE password:"},
          {1018, "Confirm new Dorvanix\xAE password:"}, {IDOK, "OK"}, {IDCANCEL, "Cancel"}}, true},
        {"115_token_locked", 115, [] { dlg::locked_token_dialog(); }, nullptr, texts_115, true, 1018},
        {"116_challenge_response", 116, [] { dlg::challenge_response_dialog(); }, nullptr, texts_116, true},
        {"117_wait_message", 117,
         [] { dlg::show_wait_message(dvx::diag::translate_text("Please wait without removing your smart card or token...")); },
         [] { dlg::close_wait_message(); }, {{1039, "Please wait without removing your smart card or token..."}}, false},
        {"117_verifying", 117, [] { dlg::begin_verifying(); dlg::show_verifying_window(1); }, wait_for_verifying_to_close,
         {{1039, "Verifying the e-tessera. Please wait..."}}, false},
        // Only OK closes the card message (Escape does not end a wait for the token).
        {"118_card_message", 118, [] { dlg::card_insertion_dialog(); }, nullptr, texts_118, true, IDOK},
        {"119_fingerprint_guard", 119, [] { dlg::start_fingerprint_guard(); }, [] { dlg::stop_fingerprint_guard(); }, {},
         false},
    };
    return list;
}

// --- looking at a window -------------------------------------------------------------------

struct Found {
    DWORD pid;
    HWND window;
};

// Stops the enumeration at the first visible window of the standard dialog class that belongs to
// this process, so dialogs of other processes are ignored.
BOOL CALLBACK find_dialog(HWND h, LPARAM p) {
    auto* f = reinterpret_cast<Found*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (pid == f->pid && IsWindowVisible(h) && std::wcscmp(cls, L"#32770") == 0) {
        f->window = h;
        return FALSE;
    }
    return TRUE;
}

HWND wait_for_dialog() {
    // Polls up to 100 times, 100 ms apart, for about 10 s in all, because the dialog opens on the
    // main thread while this code runs on the watcher thread.
    for (int i = 0; i < 100; ++i) {
        Found f{GetCurrentProcessId(), nullptr};
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&f));
        if (f.window) return f.window;
        Sleep(100);
    }
    return nullptr;
}

std::wstring text_of(HWND h) {
    wchar_t buffer[1024] = {};
    // Texts longer than 1023 characters come back cut.
    GetWindowTextW(h, buffer, 1024);
    return buffer;
}

std::wstring expected_text(const char* english) {
    const char16_t* t = dvx::diag::translate_text_to_wide(english);
    // The translated text is UTF-16. Reading it as wchar_t works because wchar_t is 16 bits on
    // Windows.
    return std::wstring(reinterpret_cast<const wchar_t*>(t));
}

std::string narrow(const std::wstring& w) {
    char buffer[2048] = {};
    // Converts to UTF-8 for the printf-style check messages. Longer results are cut to fit the
    // 2048-byte buffer.
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, buffer, sizeof buffer - 1, nullptr, nullptr);
    return buffer;
}

const char* class_of(dvx::platform::ControlClass kind) {
    using dvx::platform::ControlClass;
    switch (kind) {
        case ControlClass::edit: return "Edit";
        case ControlClass::button: return "Button";
        case ControlClass::combo_box: return "ComboBox";
        case ControlClass::list_box: return "ListBox";
        case ControlClass::progress_bar: return "msctls_progress32";
        // Every other kind is expected to be a Static control.
        default: return "Static";
    }
}

// The window's picture (BitBlt from the window's own device context); false when it is blank
// (a single colour).
bool save_picture(HWND window, const std::string& path) {
    RECT r{};
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    BITMAPINFO bi{};
    // A negative height makes the section top-down, so the rows come out in screen order and can
    // go to the PNG writer unchanged.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    // The blit must be finished before the bits are read through the section's pointer.
    GdiFlush();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    const auto* p = static_cast<const std::uint8_t*>(bits);
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        // The section holds BGRX pixels. The bytes are reordered to RGB and the fourth byte is
        // dropped.
        rgb[i * 3] = p[i * 4 + 2];
        rgb[i * 3 + 1] = p[i * 4 + 1];
        rgb[i * 3 + 2] = p[i * 4];
        const std::uint32_t c = (static_cast<std::uint32_t>(p[i * 4 + 2]) << 16) | (p[i * 4 + 1] << 8) | p[i * 4];
        // Counting stops at 8 distinct colours, and two are enough to show that the window is not
        // blank.
        if (colours.size() < 8 && std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    // The old bitmap goes back into the memory context before the section is deleted, and each
    // context is released the same way it was obtained.
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    const bool written = dvx_test::write_png(path, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), rgb);
    return written && colours.size() >= 2;
}

void inspect(const Case& c, HWND window) {
    const dvx::platform::DialogTemplate* tmpl = dlg::find_template(c.id);
    // Every control of the template table must exist in the live window with the class its kind
    // implies. Class names are compared without regard to case.
    for (const auto& control : tmpl->controls) {
        HWND h = GetDlgItem(window, static_cast<int>(control.id));
        wchar_t cls[64] = {};
        if (h) GetClassNameW(h, cls, 64);
        check(h && _stricmp(narrow(cls).c_str(), class_of(control.kind)) == 0,
              "%s: control %u is a %s (%s)", c.name, control.id, class_of(control.kind), narrow(cls).c_str());
    }
    if (c.framed) {
        const std::wstring caption = text_of(window);
        check(caption == expected_text(dlg::product_caption), "%s: caption \"%s\"", c.name, narrow(caption).c_str());
    }
    for (const auto& t : c.expected) {
        const std::wstring shown = text_of(GetDlgItem(window, static_cast<int>(t.id)));
        const std::wstring want = expected_text(t.english);
        bool ok = shown == want && !shown.empty();
        // In Japanese, a '?' anywhere in the shown text also fails the check.
        if (std::strcmp(g_language->tag, "ja") == 0) ok = ok && shown.find(L'?') == std::wstring::npos;
        check(ok, "%s: control %u shows \"%s\"", c.name, t.id, narrow(shown).c_str());
    }
    // The fingerprint guard shows no texts. It must only be topmost and at most 2 x 2 pixels, and
    // no picture is taken of it.
    if (c.id == 119) {
        RECT r{};
        GetWindowRect(window, &r);
        check((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) && r.right - r.left <= 2 && r.bottom - r.top <= 2,
              "%s: topmost, %ld x %ld", c.name, r.right - r.left, r.bottom - r.top);
        return;
    }
    Sleep(500);  // let the window paint
    const std::string path = g_folder + "\\" + c.name + ".png";
    check(save_picture(window, path), "%s: picture %s", c.name, path.c_str());
}

struct Watch {
    const Case* c;
    HANDLE done;
};

// Runs on its own thread because the main thread is blocked inside c.open() until a modal dialog
// closes. For a modal case it posts the case's leave command after the checks, which ends that
// loop.
DWORD WINAPI watcher(LPVOID parameter) {
    auto* watch = static_cast<Watch*>(parameter);
    HWND window = wait_for_dialog();
    if (check(window != nullptr, "%s: the window opens", watch->c->name)) {
        inspect(*watch->c, window);
        if (!watch->c->close) PostMessageW(window, WM_COMMAND, watch->c->leave, 0);
    }
    // The event is set on every path, so run can go on to close a modeless window once the checks
    // are over.
    SetEvent(watch->done);
    return 0;
}

void run(const Case& c) {
    // A manual-reset event that the watcher sets when its checks are over.
    Watch watch{&c, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, watcher, &watch, 0, nullptr);
    // For a modal case, this returns only once the command the watcher posted has closed the
    // dialog.
    c.open();
    WaitForSingleObject(watch.done, 30000);
    // A modeless window is closed only after the watcher has finished looking at it.
    if (c.close) c.close();
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    CloseHandle(watch.done);
    // The window is gone before the next one opens.
    Found f{GetCurrentProcessId(), nullptr};
    // Polls up to 5 s for every dialog of the process to disappear, so that the next case's
    // watcher cannot pick up this window.
    for (int i = 0; i < 50; ++i) {
        f.window = nullptr;
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&f));
        if (!f.window) break;
        Sleep(100);
    }
    check(f.window == nullptr, "%s: the window closes", c.name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dvx_dialogs.exe <dvxcp.dll> <picture folder> <en|de|hu|ja>\n");
        return 2;
    }
    for (const auto& l : languages)
        if (std::strcmp(l.tag, argv[3]) == 0) g_language = &l;
    // An unknown language tag ends the run with 2 before anything is loaded.
    if (!g_language) return 2;
    g_folder = argv[2];
    // The result is not checked, because the folder may already exist. save_picture reports any
    // write that fails.
    CreateDirectoryA(g_folder.c_str(), nullptr);
    const LANGID system = GetSystemDefaultLangID();
    // Fails the check, without stopping the run, when the system runs in a language other than the
    // one asked for.
    check(PRIMARYLANGID(system) == g_language->primary, "system language 0x%04X for %s", system, g_language->tag);
    if (g_language->primary == LANG_JAPANESE) {
        // Japanese is the OEM variant's language.
        dvx::diag::set_oem_variant_source([]() -> std::uint8_t { return 1; });
        // The catalogue is reset after the source is switched, so the text catalogue is chosen
        // again with the variant set.
        dvx::diag::catalogue_reset();
        // Wine draws captions in Tahoma, which has no Japanese glyphs; a Japanese Windows uses
        // a Japanese caption font.
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        // Only the caption face name changes. The other metrics are written back as they were
        // read.
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            std::wcscpy(metrics.lfCaptionFont.lfFaceName, L"IPAGothic");
            SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, SPIF_SENDCHANGE);
        }
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!check(dll != nullptr, "LoadLibrary %s (error %lu)", argv[1], dll ? 0ul : GetLastError())) return dvx::smoke::finish();
    // The templates and the banner are taken from the loaded module's resources, so the module is
    // set before any case runs and cleared before FreeLibrary.
    dvx::platform::set_dialog_module(reinterpret_cast<std::uintptr_t>(dll));
    install_services();
    for (const Case& c : cases()) run(c);
    dvx::platform::set_dialog_module(0);
    FreeLibrary(dll);
    return dvx::smoke::finish();
}
