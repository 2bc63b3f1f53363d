// Wine test of the dialogs' GDI objects with a custom logo: opens and closes the password prompt
// 200 times, and the progress windows (which have no banner) a few times, with the machine's
// `Logo` naming a bitmap file; afterwards the process holds as many GDI objects as before.
//
//   dvx_dialog_gdi.exe <dvxcp.dll>
//
// The count is GetGuiResources(GR_GDIOBJECTS) where the system answers it (Wine answers 0), and
// in every case the user-interface port's own count of the bitmaps it made and deleted; each
// logo shown is checked to be a real bitmap while its window is open and gone once it closed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/dialog_templates.h"
#include "dialogs/dialogs_state.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/progress_windows.h"
#include "platform/ui.h"
#include "smoke_report.h"

using dvx::smoke::check;
namespace dlg = dvx::dialogs;

namespace {

constexpr int prompt_rounds = 200;
constexpr int progress_rounds = 10;

// A 24-bit 16 x 16 bitmap file.
bool write_logo(const std::string& path) {
    constexpr int side = 16;
    constexpr int row = side * 3;
    constexpr DWORD pixels = row * side;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + pixels;
    info.biSize = sizeof info;
    info.biWidth = side;
    info.biHeight = side;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = pixels;
    std::vector<unsigned char> data(pixels);
    for (DWORD i = 0; i < pixels; ++i) data[i] = static_cast<unsigned char>(i * 7);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1 &&
                    std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool set_logo_value(const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brenhold\\Credential Provider", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExA(key, "Logo", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                  static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

DWORD gdi_objects() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

// What the timer saw of the open prompt.
struct Seen {
    HWND dialog = nullptr;
    HANDLE logo = nullptr;
    DWORD logo_type = 0;
    std::uint32_t alive = 0;
};
Seen g_seen;

BOOL CALLBACK find_dialog(HWND h, LPARAM p) {
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (IsWindowVisible(h) && std::wcscmp(cls, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(p) = h;
        return FALSE;
    }
    return TRUE;
}

// Runs inside the prompt's modal loop: notes the logo the banner shows and presses Cancel.
void CALLBACK look_and_cancel(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;  // not shown yet: the timer fires again
    KillTimer(nullptr, id);
    g_seen.dialog = dialog;
    g_seen.logo = reinterpret_cast<HANDLE>(
        SendDlgItemMessageW(dialog, static_cast<int>(dlg::id_banner), STM_GETIMAGE, IMAGE_BITMAP, 0));
    g_seen.logo_type = g_seen.logo ? GetObjectType(g_seen.logo) : 0;
    g_seen.alive = dvx::platform::dialog_bitmaps_alive();
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// One prompt opened and cancelled; false when a check failed.
bool prompt_round(int round, HANDLE* logo) {
    g_seen = Seen{};
    SetTimer(nullptr, 0, 10, look_and_cancel);
    const int result = dlg::prompt_password("Password:");
    bool ok = check(result == IDCANCEL && g_seen.dialog != nullptr, "prompt %d: opened and cancelled (%d)", round,
                    result);
    ok = ok && check(g_seen.logo_type == OBJ_BITMAP && g_seen.alive == 1,
                     "prompt %d: the banner shows the logo (object type %lu, %u bitmaps alive)", round,
                     g_seen.logo_type, g_seen.alive);
    *logo = g_seen.logo;
    return ok;
}

void wait_until(const std::atomic<bool>& running) {
    for (int i = 0; i < 50 && running; ++i) Sleep(100);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dvx_dialog_gdi.exe <dvxcp.dll>\n");
        return 2;
    }
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string logo = std::string(folder) + "dvx_logo.bmp";
    if (!check(write_logo(logo) && set_logo_value(logo), "logo file %s and the Logo value", logo.c_str()))
        return dvx::smoke::finish();
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!check(dll != nullptr, "LoadLibrary %s (error %lu)", argv[1], dll ? 0ul : GetLastError()))
        return dvx::smoke::finish();
    dvx::platform::set_dialog_module(reinterpret_cast<std::uintptr_t>(dll));

    // One of each first: what the system keeps after its first window (classes, fonts, brushes)
    // is not the dialogs' doing.
    HANDLE shown = nullptr;
    prompt_round(0, &shown);
    dlg::show_wait_message("warm-up");
    dlg::close_wait_message();
    wait_until(dlg::dialogs_state().wait_message.running);

    const DWORD gdi_before = gdi_objects();
    const std::uint32_t alive_before = dvx::platform::dialog_bitmaps_alive();
    check(alive_before == 0, "no bitmap alive after the first windows (%u)", alive_before);

    int failed_rounds = 0, kept_logos = 0;
    for (int round = 1; round <= prompt_rounds && failed_rounds + kept_logos < 3; ++round) {
        if (!prompt_round(round, &shown)) ++failed_rounds;
        // The window's bitmaps went with it: the handle names no object any more.
        if (shown && GetObjectType(shown) != 0) ++kept_logos;
    }
    check(failed_rounds == 0 && kept_logos == 0, "%d prompts opened and closed with the logo (%d logos kept)",
          prompt_rounds, kept_logos);

    // The progress windows have no banner: they load no logo at all.
    std::uint32_t most_alive = 0;
    for (int round = 0; round < progress_rounds; ++round) {
        dlg::show_wait_message("Please wait");
        for (int i = 0; i < 50 && dlg::dialogs_state().wait_message.window == 0; ++i) Sleep(20);
        most_alive = std::max(most_alive, dvx::platform::dialog_bitmaps_alive());
        dlg::close_wait_message();
        wait_until(dlg::dialogs_state().wait_message.running);
        dlg::start_fingerprint_guard();
        for (int i = 0; i < 50 && dlg::dialogs_state().fingerprint_guard.window == 0; ++i) Sleep(20);
        most_alive = std::max(most_alive, dvx::platform::dialog_bitmaps_alive());
        dlg::stop_fingerprint_guard();
        wait_until(dlg::dialogs_state().fingerprint_guard.running);
    }
    check(most_alive == 0, "%d wait messages and fingerprint guards loaded no logo (%u bitmaps alive)",
          progress_rounds, most_alive);

    const std::uint32_t alive_after = dvx::platform::dialog_bitmaps_alive();
    check(alive_after == alive_before, "bitmaps made by the dialogs: all deleted (%u alive)", alive_after);
    const DWORD gdi_after = gdi_objects();
    if (gdi_before == 0)
        std::printf("NOTE GetGuiResources(GR_GDIOBJECTS) answers 0 here; the port's count stands for it\n");
    else
        check(gdi_after == gdi_before, "GDI objects of the process: %lu before, %lu after", gdi_before, gdi_after);

    dvx::platform::set_dialog_module(0);
    FreeLibrary(dll);
    DeleteFileA(logo.c_str());
    return dvx::smoke::finish();
}
