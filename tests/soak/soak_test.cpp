// The soak on the host build: the cycles of soak_cycle.h (logon, lock and unlock with the token
// pulled out and put back, a change of the Windows password every tenth cycle, the password
// prompt with a custom logo) through the module's class factory on a "Bastion" machine, whose
// token commands go through the security driver. Every 100 cycles it samples the heap's bytes in
// use, the open files, the threads and the simulators' open handles; nothing may grow after the
// warm-up beyond the tolerances below. Under the host-asan build LeakSanitizer checks at exit
// that nothing the cycles allocated was lost.
//
// DVX_SOAK_CYCLES sets the number of cycles (default 300); DVX_SOAK_CSV names a file for the
// samples (scripts/soak.sh plots them).
#include <dirent.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/dialog_templates.h"
#include "dialogs/password_dialogs.h"
#include "module/class_factory.h"
#include "platform/com_memory.h"
#include "logon/stored_credential.h"
#include "provider/token_tile_fixture.h"
#include "soak/soak_cycle.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the bytes its allocator has handed out and not taken back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using tile_test::TokenTileTest;

constexpr std::uint64_t sample_every = 100;
constexpr const char* logo_path = "c:\\soak_logo.bmp";

struct Column {
    const char* name;
    double tolerance;
};
constexpr Column columns[] = {
    {"heap_bytes", 64.0 * 1024.0},  // the allocator's own bookkeeping
    {"open_files", 0},
    {"threads", 2},           // a progress window's thread may still be ending at a sample
    {"driver_processes", 0},  // processes the driver still keeps a session for
    {"reader_handles", 0},
};
constexpr std::size_t column_count = sizeof columns / sizeof columns[0];

double heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<double>(mallinfo2().uordblks);
#endif
}

double entries(const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir) return 0;
    double n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

class SoakTest : public TokenTileTest {
protected:
    std::string edition() const override { return "Bastion"; }
};

class HostPort final : public dvx::soak::SoakPort {
public:
    explicit HostPort(std::function<void(bool)> set_card) : set_card_(std::move(set_card)) {}
    std::int32_t get_class_object(const void* clsid, const void* iid, void** object) override {
        return dvx::module::dll_get_class_object(*static_cast<const dvx::com::CLSID*>(clsid),
                                                 *static_cast<const dvx::com::IID*>(iid), object);
    }
    void free_task_memory(void* block) override { dvx::platform::task_mem_free(block); }
    // The host's tile image is a marker object that owns nothing.
    void delete_bitmap(void*) override {}
    bool has_token() const override { return true; }
    std::string move_token(bool in) override {
        set_card_(in);
        return {};
    }
    std::string dialog_with_logo() override {
        auto& ui = dvx::host::ui_model();
        ui.click(dvx::platform::id_cancel);
        const int result = dvx::dialogs::prompt_dorvanix_password(nullptr, nullptr);
        const auto shown = ui.closed.find(dvx::dialogs::dlg_password_prompt);
        std::string failure;
        if (result != 0 || shown == ui.closed.end())
            failure = "the prompt did not open and end with Cancel";
        else if (const auto* banner = shown->second.control(dvx::dialogs::id_banner);
                 !banner || banner->bitmap != logo_path)
            failure = "the banner did not show the logo";
        // The model's record of what was shown is the test's, not the module's: a fresh one
        // for each cycle.
        dvx::host::reset_ui_model();
        return failure;
    }

private:
    std::function<void(bool)> set_card_;
};

TEST_F(SoakTest, CyclesLeaveTheProcessAsTheWarmUpLeftIt) {
    const std::uint64_t cycles = env_number("DVX_SOAK_CYCLES", 300);
    const std::uint64_t warm_up =
        std::max<std::uint64_t>(sample_every, (cycles / 10 + sample_every - 1) / sample_every * sample_every);
    ASSERT_GE(cycles, warm_up + sample_every) << "the warm-up and one sample after it";

    std::ofstream(dvx::host::machine().host_path(logo_path), std::ios::binary)
        << std::string("BM") + std::string(60, '\0');
    registry().set_string(dvx::platform::hkey_local_machine, tile_test::provider_key, "Logo", logo_path);
    unlock_ready();

    HostPort port([this](bool in) { set_card(in); });
    dvx::soak::SoakCycles soak(port, {u"PC1\\alice", u"Secret12", u"Win-pass1"});

    const char* csv_path = std::getenv("DVX_SOAK_CSV");
    FILE* csv = csv_path && *csv_path ? std::fopen(csv_path, "w") : nullptr;
    if (csv) {
        std::fprintf(csv, "cycle");
        for (const Column& c : columns) std::fprintf(csv, ",%s", c.name);
        std::fprintf(csv, "\n");
    }
    std::vector<double> baseline, most(column_count, 0.0);
    for (std::uint64_t cycle = 0; cycle < cycles; ++cycle) {
        const std::string failure = soak.run(cycle);
        ASSERT_EQ("", failure) << "cycle " << cycle << "\n"
                               << log_text().substr(log_text().size() > 4000 ? log_text().size() - 4000 : 0);
        if ((cycle + 1) % sample_every != 0) continue;
        // The simulators' request logs are the test's records, not the module's: dropped before
        // each sample (the Wine driver's control drops them the same way).
        drv->clear_log();
        rdr->clear_log();
        const std::vector<double> s = {heap_bytes(), entries("/proc/self/fd"), entries("/proc/self/task"),
                                       static_cast<double>(drv->live_pids()), static_cast<double>(rdr->open_handles())};
        if (csv) {
            std::fprintf(csv, "%llu", static_cast<unsigned long long>(cycle + 1));
            for (double v : s) std::fprintf(csv, ",%.0f", v);
            std::fprintf(csv, "\n");
            std::fflush(csv);
        }
        if (cycle + 1 == warm_up) baseline = s;
        if (cycle + 1 > warm_up)
            for (std::size_t i = 0; i < column_count; ++i) most[i] = std::max(most[i], s[i] - baseline[i]);
    }
    if (csv) std::fclose(csv);
    ASSERT_EQ(column_count, baseline.size());
    for (std::size_t i = 0; i < column_count; ++i)
        EXPECT_LE(most[i], columns[i].tolerance)
            << columns[i].name << " grew after the warm-up of " << warm_up << " cycles (" << baseline[i] << " then)";
}

}  // namespace
