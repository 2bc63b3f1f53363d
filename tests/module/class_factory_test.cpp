// The class object, the factory and the module reference count.
#include "module/class_factory.h"

#include "module/module_fixture.h"
#include "module/module_state.h"
#include "platform/host/machine.h"

namespace dvx::test {
namespace {

using namespace com;

class ClassFactoryTest : public ModuleTest {};

// An unknown class id gets CLASS_E_CLASSNOTAVAILABLE and takes no module reference, so unloading
// stays allowed.
TEST_F(ClassFactoryTest, OtherClassIdIsNotAvailableAndAllocatesNothing) {
    const CLSID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, module::dll_get_class_object(other, IID_IClassFactory, &p));
    EXPECT_EQ(S_OK, module::dll_can_unload_now());
}

TEST_F(ClassFactoryTest, FactoryAnswersItsInterfacesOnly) {
    struct Case {
        const IID* iid;
        HRESULT expected;
    };
    // The factory hands itself out for IClassFactory and IUnknown and refuses ICredentialProvider;
    // p starts at 1 so a refusal that leaves the pointer untouched shows up as a failure.
    for (const Case c : {Case{&IID_IClassFactory, S_OK}, Case{&IID_IUnknown, S_OK},
                         Case{&IID_ICredentialProvider, E_NOINTERFACE}}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, module::dll_get_class_object(CLSID_DorvanixProvider, *c.iid, &p));
        if (c.expected == S_OK) {
            ASSERT_NE(nullptr, p);
            // Release returning 0 shows that the object came back holding exactly one reference.
            EXPECT_EQ(0u, static_cast<IUnknown*>(p)->Release());
        } else {
            EXPECT_EQ(nullptr, p);
        }
    }
    IClassFactory* f = nullptr;
    ASSERT_EQ(S_OK, module::dll_get_class_object(CLSID_DorvanixProvider, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    // A null out pointer is rejected with E_INVALIDARG before any lookup.
    EXPECT_EQ(E_INVALIDARG, f->QueryInterface(IID_IUnknown, nullptr));
    void* p = nullptr;
    // A non-null outer object requests aggregation, which the factory refuses with
    // CLASS_E_NOAGGREGATION.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, f->CreateInstance(f, IID_ICredentialProvider, &p));
    f->Release();
}

TEST_F(ClassFactoryTest, LockServerHoldsTheModule) {
    IClassFactory* f = nullptr;
    ASSERT_EQ(S_OK, module::dll_get_class_object(CLSID_DorvanixProvider, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    // Two locks and one unlock leave one lock held after the factory's own Release, so the module
    // must report S_FALSE; the log records the count on each change.
    f->LockServer(1);
    f->LockServer(1);
    f->LockServer(0);
    f->Release();
    EXPECT_EQ(S_FALSE, module::dll_can_unload_now());
    EXPECT_TRUE(log_has("DllAddRef() 2"));
    EXPECT_TRUE(log_has("DllRelease() 1"));
}

// Unbalanced unlocks cannot take the count below zero: a later lock still holds the module.
TEST_F(ClassFactoryTest, UnbalancedUnlockKeepsTheCountAtZero) {
    IClassFactory* f = nullptr;
    ASSERT_EQ(S_OK, module::dll_get_class_object(CLSID_DorvanixProvider, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    // held_by_factory is whatever the factory's existence adds to the count; unlocking two more
    // times than that would wrap a 32-bit count to 4294967295, so the count must instead stop at
    // 0.
    const std::int32_t held_by_factory = module::module_state().reference_count;
    for (std::int32_t i = 0; i < held_by_factory + 2; ++i) f->LockServer(0);
    EXPECT_EQ(0, module::module_state().reference_count);
    EXPECT_EQ(S_OK, module::dll_can_unload_now());
    EXPECT_FALSE(log_has("DllRelease() 4294967295"));
    f->LockServer(1);
    EXPECT_EQ(S_FALSE, module::dll_can_unload_now());
    f->LockServer(0);
    EXPECT_EQ(S_OK, module::dll_can_unload_now());
    // The extra unlocks also removed the factory's share, so relocking that many times restores it
    // and the final Release brings the count back to 0.
    for (std::int32_t i = 0; i < held_by_factory; ++i) f->LockServer(1);  // give back what the factory holds
    f->Release();
    EXPECT_EQ(S_OK, module::dll_can_unload_now());
}

// A live provider holds the module; releasing it to zero references lets the module unload.
TEST_F(ClassFactoryTest, ReleasedProviderLetsTheModuleUnload) {
    ICredentialProvider* provider = make_provider();
    ASSERT_NE(nullptr, provider);
    EXPECT_EQ(S_FALSE, module::dll_can_unload_now());
    EXPECT_EQ(0u, provider->Release());
    EXPECT_EQ(S_OK, module::dll_can_unload_now());
}

}  // namespace
}  // namespace dvx::test
