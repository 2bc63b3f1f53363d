// The soak of the test-only module under Wine: dvxcp_sim.dll loaded once, as the logon user
// interface keeps dvxcp.dll for as long as the workstation is locked and unlocked, runs the
// cycles of tests/soak/soak_cycle.h on a token edition's simulated machine with a custom logo,
// and every 100 cycles samples what the process holds: private bytes, handles, GDI and USER
// objects (GetGuiResources; where it answers 0, as Wine's does, the window port's count of the
// bitmaps it made and has not deleted), threads, and the simulators' count of the driver's and
// the reader's open handles and the buffers handed over. The samples go to a CSV file.
//
//   dvx_soak.exe CYCLES CSV [EDITION]      (EDITION: a token edition, default Bastion)
//
// Passes when every cycle ended as the logon screen expects and no sample after the warm-up
// (the first tenth of the cycles, at least 100) exceeds the sample at its end by more than the
// tolerance of its column (the table below); the closing tally "N passed, M failed".
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/dialog_templates.h"
#include "smoke_report.h"
#include "soak/soak_cycle.h"
#include "win32port/dialog_export.h"
#include "win32port/sim_control.h"

using dvx::smoke::check;
namespace port = dvx::sim::win32port;

namespace {

constexpr std::uint64_t sample_every = 100;

// The columns sampled, with how far a sample after the warm-up may lie above the one at its end.
struct Column {
    const char* name;
    double tolerance;
};
constexpr Column columns[] = {
    {"private_bytes", 1024.0 * 1024.0},  // the heap's own growth and fragmentation
    {"heap_bytes", 256.0 * 1024.0},      // blocks in use on the process's heaps
    {"handles", 8},
    {"gdi_objects", 4},
    {"user_objects", 4},
    {"threads", 2},  // a progress window's thread may still be ending at a sample
    {"dialog_bitmaps", 0},
    {"driver_handles", 0},
    {"reader_handles", 0},
    {"buffers", 0},
};
constexpr std::size_t column_count = sizeof columns / sizeof columns[0];

std::string report_value(const std::string& report, const std::string& name) {
    const std::string key = "\n" + name + "=";
    const std::string text = "\n" + report;
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    return text.substr(start, text.find('\n', start) - start);
}

struct Module {
    HMODULE handle = nullptr;
    port::ControlFunction control = nullptr;
    port::CardFunction card = nullptr;
    port::DialogFunction dialog = nullptr;
    std::int32_t(DVX_STDCALL* get_class_object)(const void*, const void*, void**) = nullptr;

    template <class F>
    F find(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
    std::string report() const {
        char text[1024] = {};
        control(nullptr, text, sizeof text);
        return text;
    }
};

// A 24-bit 16 x 16 bitmap file for the machine's Logo value.
bool write_logo(const std::string& path) {
    constexpr int side = 16;
    constexpr DWORD pixels = side * 3 * side;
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
    for (DWORD i = 0; i < pixels; ++i) data[i] = static_cast<unsigned char>(i * 5);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1 &&
                    std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool set_logo_value(const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brenhold\\Credential Provider", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExA(key, "Logo", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                  static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// What the timer saw of the open prompt.
struct Seen {
    HWND dialog = nullptr;
    HANDLE logo = nullptr;
    DWORD logo_type = 0;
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

// Runs inside the prompt's modal loop: notes the logo its banner shows and presses Cancel.
void CALLBACK look_and_cancel(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;  // not shown yet: the timer fires again
    KillTimer(nullptr, id);
    g_seen.dialog = dialog;
    g_seen.logo = reinterpret_cast<HANDLE>(
        SendDlgItemMessageW(dialog, static_cast<int>(dvx::dialogs::id_banner), STM_GETIMAGE, IMAGE_BITMAP, 0));
    g_seen.logo_type = g_seen.logo ? GetObjectType(g_seen.logo) : 0;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

class WinePort final : public dvx::soak::SoakPort {
public:
    WinePort(const Module& m, bool token) : module_(m), token_(token) {}
    std::int32_t get_class_object(const void* clsid, const void* iid, void** object) override {
        return module_.get_class_object(clsid, iid, object);
    }
    void free_task_memory(void* block) override { CoTaskMemFree(block); }
    void delete_bitmap(void* bitmap) override { DeleteObject(static_cast<HGDIOBJ>(bitmap)); }
    bool has_token() const override { return token_; }
    std::string move_token(bool in) override {
        const DWORD rc = module_.card(in ? "insert" : "remove");
        return rc == 0 ? std::string() : "DvxSimCard -> " + std::to_string(rc);
    }
    std::string dialog_with_logo() override {
        g_seen = Seen{};
        const UINT_PTR timer = SetTimer(nullptr, 0, 5, look_and_cancel);
        std::int32_t result = 0;
        const DWORD rc = module_.dialog("password", &result);
        if (!g_seen.dialog) KillTimer(nullptr, timer);
        if (rc != 0 || !g_seen.dialog) return "DvxSimDialog -> " + std::to_string(rc) + ", no window seen";
        if (g_seen.logo_type != OBJ_BITMAP)
            return "the banner showed no bitmap (object type " + std::to_string(g_seen.logo_type) + ")";
        // The window's bitmaps went with it: the handle names no object any more.
        if (GetObjectType(g_seen.logo) != 0) return "the logo's bitmap outlived its window";
        return {};
    }

private:
    const Module& module_;
    bool token_;
};

std::size_t process_threads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::size_t n = 0;
    const DWORD me = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == me) ++n;
    CloseHandle(snapshot);
    return n;
}

// The bytes of the blocks in use on every heap of the process (the C runtime's among them).
double heap_bytes() {
    HANDLE heaps[64] = {};
    const DWORD count = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
    double total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// The system's list of open handles (NtQuerySystemInformation, class 16), for a system whose
// GetProcessHandleCount answers 0 (Wine's): the entries this process owns.
struct SystemHandleEntry {
    ULONG owner;
    BYTE type;
    BYTE flags;
    USHORT value;
    void* object;
    ULONG access;
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG information_class, void* buffer, ULONG size, ULONG* needed);

double handles_owned() {
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles) return handles;
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<unsigned char> buffer(1 << 16);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            ULONG entries = 0;
            std::memcpy(&entries, buffer.data(), sizeof entries);
            const auto* list = reinterpret_cast<const SystemHandleEntry*>(buffer.data() + sizeof(void*));
            const ULONG room = static_cast<ULONG>((buffer.size() - sizeof(void*)) / sizeof(SystemHandleEntry));
            double mine = 0;
            const DWORD me = GetCurrentProcessId();
            for (ULONG i = 0; i < std::min(entries, room); ++i)
                if (list[i].owner == me) ++mine;
            return mine;
        }
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed));
    }
    return 0;
}

std::vector<double> sample(const Module& module) {
    // The report first: the control drops the simulators' request logs, which are not the module's.
    const std::string report = module.report();
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    // Wine leaves PrivateUsage 0 and gives the private commit as PagefileUsage, as Windows does too.
    const double private_bytes = static_cast<double>(memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage);
    const auto number = [&](const char* name) { return std::strtod(report_value(report, name).c_str(), nullptr); };
    return {private_bytes,
            heap_bytes(),
            handles_owned(),
            static_cast<double>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)),
            static_cast<double>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)),
            static_cast<double>(process_threads()),
            number("dialog_bitmaps"),
            number("driver_handles"),
            number("reader_handles"),
            number("buffers")};
}

std::string program_folder() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    const std::size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::u16string wide(const wchar_t* text) {
    std::u16string out;
    for (; *text; ++text) out += static_cast<char16_t>(*text);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dvx_soak.exe CYCLES CSV [EDITION]\n");
        return 2;
    }
    const std::uint64_t cycles = std::strtoull(argv[1], nullptr, 10);
    const std::string edition = argc > 3 ? argv[3] : "Bastion";
    const std::uint64_t warm_up =
        std::max<std::uint64_t>(sample_every, (cycles / 10 + sample_every - 1) / sample_every * sample_every);
    if (!check(cycles >= warm_up + sample_every, "%llu cycles: more than the warm-up of %llu and one sample after it",
               static_cast<unsigned long long>(cycles), static_cast<unsigned long long>(warm_up)))
        return dvx::smoke::finish();

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string logo = std::string(temp) + "dvx_soak_logo.bmp";
    if (!check(write_logo(logo) && set_logo_value(logo), "the logo %s and the machine's Logo value", logo.c_str()))
        return dvx::smoke::finish();

    Module module;
    module.handle = LoadLibraryA((program_folder() + "\\dvxcp_sim.dll").c_str());
    if (module.handle) {
        module.control = module.find<port::ControlFunction>(port::control_export);
        module.card = module.find<port::CardFunction>(port::card_export);
        module.dialog = module.find<port::DialogFunction>(port::dialog_export);
        module.get_class_object = module.find<decltype(module.get_class_object)>("DllGetClassObject");
    }
    if (!check(module.control && module.card && module.dialog && module.get_class_object,
               "dvxcp_sim.dll loaded with its control, card and dialog exports"))
        return dvx::smoke::finish();

    wchar_t user_name[256] = {}, computer[256] = {};
    DWORD user_size = 256, computer_size = 256;
    GetUserNameW(user_name, &user_size);
    GetComputerNameW(computer, &computer_size);
    const std::string settings = "edition=" + edition + "\npassword=Secret12\n";
    char text[1024] = {};
    const DWORD set_up = module.control(settings.c_str(), text, sizeof text);
    if (!check(set_up == 0 && report_value(text, "driver") == "installed", "DvxSimControl(edition=%s) -> %lu",
               edition.c_str(), static_cast<unsigned long>(set_up)))
        return dvx::smoke::finish();

    dvx::soak::SoakAccount account{wide(computer) + u"\\" + wide(user_name), u"Secret12", u"Winter-1"};
    WinePort wine_port(module, report_value(text, "reader") != "none");
    dvx::soak::SoakCycles soak(wine_port, account);

    FILE* csv = std::fopen(argv[2], "w");
    if (!check(csv != nullptr, "CSV file %s", argv[2])) return dvx::smoke::finish();
    std::fprintf(csv, "cycle,seconds");
    for (const Column& c : columns) std::fprintf(csv, ",%s", c.name);
    std::fprintf(csv, "\n");

    const ULONGLONG start = GetTickCount64();
    std::vector<double> baseline, most(column_count, 0.0);
    std::vector<std::uint64_t> most_at(column_count, 0);
    std::string failure;
    std::uint64_t done = 0;
    for (std::uint64_t cycle = 0; cycle < cycles && failure.empty(); ++cycle) {
        failure = soak.run(cycle);
        if (!failure.empty()) {
            check(false, "cycle %llu: %s", static_cast<unsigned long long>(cycle), failure.c_str());
            break;
        }
        done = cycle + 1;
        if (done % sample_every != 0) continue;
        const std::vector<double> s = sample(module);
        const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
        std::fprintf(csv, "%llu,%.1f", static_cast<unsigned long long>(done), seconds);
        for (double v : s) std::fprintf(csv, ",%.0f", v);
        std::fprintf(csv, "\n");
        std::fflush(csv);
        if (done == warm_up) baseline = s;
        if (done > warm_up)
            for (std::size_t i = 0; i < column_count; ++i)
                if (s[i] - baseline[i] > most[i]) {
                    most[i] = s[i] - baseline[i];
                    most_at[i] = done;
                }
        if (done % 1000 == 0) {
            std::printf("... %llu cycles, %.0f s\n", static_cast<unsigned long long>(done), seconds);
            std::fflush(stdout);
        }
    }
    std::fclose(csv);
    const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    check(failure.empty() && done == cycles,
          "%llu of %llu cycles ended as the logon screen expects, in %.0f s (%.1f ms each)",
          static_cast<unsigned long long>(done), static_cast<unsigned long long>(cycles), seconds,
          done ? seconds * 1000.0 / static_cast<double>(done) : 0.0);
    if (failure.empty() && !baseline.empty()) {
        for (std::size_t i = 0; i < column_count; ++i)
            check(most[i] <= columns[i].tolerance,
                  "%s: %.0f at cycle %llu, at most %.0f above it after (cycle %llu), tolerance %.0f", columns[i].name,
                  baseline[i], static_cast<unsigned long long>(warm_up), most[i],
                  static_cast<unsigned long long>(most_at[i] ? most_at[i] : warm_up), columns[i].tolerance);
        if (baseline[3] == 0)
            std::printf(
                "NOTE GetGuiResources answers 0 here; dialog_bitmaps (the window port's count) stands for it\n");
    }
    DeleteFileA(logo.c_str());
    return dvx::smoke::finish();
}
