/*
 * Gives each test a freshly installed simulated machine with the module registered under a
 * System32 path and the Software\Brenhold Debug value set, then removes it again. attach and
 * detach call the module's entry point with process attach and process detach, and record whether
 * a detach is still owed. TearDown therefore detaches first when a test left the module attached,
 * then resets process state before the machine is uninstalled. log_text reads the module's log
 * file through the machine's host path. make_provider obtains the class object and asks its
 * factory for a provider.
 */
#include "module/module_fixture.h"

#include <fstream>
#include <iterator>

#include "module/class_factory.h"
#include "module/entry_point.h"
#include "module/module_state.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/registry.h"

namespace dvx::test {

void ModuleTest::SetUp() {
    auto& m = host::install_machine();
    module::reset_process_state();
    host::ModuleInfo info;
    info.path = "C:\\Windows\\System32\\dvxcp.dll";
    instance_ = m.register_module(info);
    // Debug is set to 1 before any attach, ahead of the log_has checks the tests make.
    set_debug(true);
}

void ModuleTest::TearDown() {
    if (attached_) detach();
    module::reset_process_state();
    host::uninstall_machine();
}

void ModuleTest::attach() {
    module::dll_entry(instance_, module::dll_process_attach);
    attached_ = true;
}

void ModuleTest::detach() {
    module::dll_entry(instance_, module::dll_process_detach);
    attached_ = false;
}

void ModuleTest::set_debug(bool on) {
    host::machine().registry().set_dword(platform::hkey_local_machine, "Software\\Brenhold", "Debug", on ? 1 : 0);
}

std::string ModuleTest::log_text() const {
    std::ifstream f(host::machine().host_path("C:\\RirudEzu.txt"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

com::ICredentialProvider* ModuleTest::make_provider() {
    com::IClassFactory* factory = nullptr;
    EXPECT_EQ(com::S_OK, module::dll_get_class_object(com::CLSID_DorvanixProvider, com::IID_IClassFactory,
                                                      reinterpret_cast<void**>(&factory)));
    com::ICredentialProvider* provider = nullptr;
    EXPECT_EQ(com::S_OK, factory->CreateInstance(nullptr, com::IID_ICredentialProvider,
                                                 reinterpret_cast<void**>(&provider)));
    // The factory is released as soon as the provider exists; the provider's own reference is what
    // keeps the module held afterwards.
    factory->Release();
    return provider;
}

}  // namespace dvx::test
