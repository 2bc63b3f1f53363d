// A canary Windows password taken through the logon, the stored accounts, the unlock, the
// change page and the change-password scenario must never appear in the log, in the simulated
// registry, or in any memory the product gives back (operator delete and COM task memory are
// watched while the flows run).
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "tile_fixture.h"
#include "util/wipe.h"

namespace {

constexpr char canary8[] = "Kanarie-7Qx!";
constexpr char16_t canary16[] = u"Kanarie-7Qx!";
constexpr char16_t canary16_new[] = u"Kanarie-9Zw?";

std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0};

bool holds(const void* block, std::size_t size, const void* needle, std::size_t needle_size) {
    return block && size >= needle_size && memmem(block, size, needle, needle_size) != nullptr;
}

bool holds_canary(const void* block, std::size_t size) {
    return holds(block, size, canary8, sizeof canary8 - 1) ||
           holds(block, size, canary16, sizeof canary16 - sizeof(char16_t)) ||
           holds(block, size, canary16_new, sizeof canary16_new - sizeof(char16_t));
}

void watch(const void* block, std::size_t size) {
    if (g_watching && holds_canary(block, size)) ++g_found;
}

}  // namespace

// Allocation and release replaced as a pair (malloc and free), so that the watch sees every block.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }

namespace {
void watched_free(void* p) noexcept {
    if (p) watch(p, malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept { watched_free(p); }
void operator delete(void* p, std::size_t) noexcept { watched_free(p); }
void operator delete[](void* p) noexcept { watched_free(p); }
void operator delete[](void* p, std::size_t) noexcept { watched_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { watched_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { watched_free(p); }

namespace tile_test {
namespace {

class SecretHygieneTest : public TileTest {
protected:
    void SetUp() override {
        TileTest::SetUp();
        dvx::host::set_task_memory_free_observer(watch);
        g_found = 0;
        g_watching = true;
    }
    void TearDown() override {
        g_watching = false;
        dvx::host::set_task_memory_free_observer(nullptr);
        TileTest::TearDown();
    }
    // The tile without an events sink: the sink's own copies are the test's, not the product's.
    void offer_quiet(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
        if (tile) tile->Release();
        tile = nullptr;
        ASSERT_EQ(S_OK, provider->SetUsageScenario(cpus, 0));
        ASSERT_EQ(S_OK, provider->GetCredentialAt(0, &tile));
    }
    void submit_and_report(NTSTATUS status, NTSTATUS substatus = 0) {
        {
            Serialized s;
            serialize(s);
        }
        EXPECT_EQ(S_OK, tile->ReportResult(status, substatus, nullptr, nullptr));
    }
    static bool registry_holds_canary(const dvx::host::Machine::Registry::Key& key) {
        for (const auto& [name, value] : key.values)
            if (holds_canary(value.data.data(), value.data.size())) return true;
        for (const auto& [name, sub] : key.subkeys)
            if (registry_holds_canary(*sub)) return true;
        return false;
    }
};

// The watch itself: an unwiped copy given back through either path is seen.
TEST_F(SecretHygieneTest, WatchSeesAnUnwipedCopy) {
    auto* heap = new char16_t[32];
    std::memcpy(heap, canary16, sizeof canary16);
    delete[] heap;
    auto* task = static_cast<char*>(dvx::platform::task_mem_alloc(32));
    std::memcpy(task, canary8, sizeof canary8);
    dvx::platform::task_mem_free(task);
    g_watching = false;
    EXPECT_EQ(2, g_found.load());
}

TEST_F(SecretHygieneTest, CanaryPasswordLeavesNoTrace) {
    // Logon with the canary, remembered, then offered again from the store and typed over.
    offer_quiet(CPUS_LOGON);
    type(3, u"alice");
    type(4, canary16);
    flags().need_authentication = 0;
    submit_and_report(0);
    offer_quiet(CPUS_LOGON);
    EXPECT_EQ(S_OK, tile->SetComboBoxSelectedValue(8, 1));
    type(3, u"alice");
    type(3, u"bob");
    submit_and_report(static_cast<NTSTATUS>(0xC000006D));

    // Expired password: the change page, a new canary, the automatic logon with it.
    offer_quiet(CPUS_LOGON);
    type(3, u"alice");
    type(4, canary16);
    flags().need_authentication = 0;
    submit_and_report(static_cast<NTSTATUS>(0xC000006E), static_cast<NTSTATUS>(0xC0000071));
    select();
    type(15, canary16_new);
    type(16, canary16_new);
    submit_and_report(0);
    select();
    submit_and_report(0);

    // Unlock with the Windows password typed, and the change-password scenario.
    dvx::host::machine().set_session_user(u"alice", u"PC1");
    offer_quiet(CPUS_UNLOCK_WORKSTATION);
    flags().windows_password_required = 1;
    type(6, u"alice");
    type(7, canary16);
    submit_and_report(0);
    offer_quiet(CPUS_CHANGE_PASSWORD);
    type(3, u"alice");
    type(4, canary16);
    type(5, canary16_new);
    type(6, canary16_new);
    submit_and_report(0);

    // A field string far longer than 128 characters is wiped too.
    offer_quiet(CPUS_LOGON);
    std::u16string long_text(300, u'x');
    long_text.replace(200, std::size(canary16) - 1, canary16);
    type(4, long_text.c_str());
    g_watching = false;
    dvx::util::secure_wipe(long_text);
    g_watching = true;
    tile->Release();
    tile = nullptr;
    provider->Release();
    provider = nullptr;
    dvx::module::reset_process_state();

    g_watching = false;
    EXPECT_EQ(0, g_found.load());
    EXPECT_EQ(std::string::npos, log_text().find(canary8));
    for (const auto& [root, key] : registry().roots) EXPECT_FALSE(registry_holds_canary(key));
}

}  // namespace
}  // namespace tile_test
