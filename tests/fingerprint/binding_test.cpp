// The binding to the framework library: loading on first use, the entry points in their order,
// and the wrappers' answer while the library or an entry point is missing.
#include "fingerprint/bioapi_binding.h"

#include "fingerprint_fixture.h"

namespace fingerprint_test {
namespace {

namespace fp = dvx::fingerprint;
namespace api = dvx::fingerprint::bioapi;

// Every wrapper once, with arguments that a missing framework never looks at.
std::vector<api::Return> call_every_wrapper() {
    // h is the one non-null pointer, given as module_attach's out-parameter.
    api::ModuleHandle h = 0;
    // The wrappers are listed in the same order as bioapi_entry_names, because the tests pair each
    // result with a name by index.
    return {
        api::init(nullptr, 0, nullptr, 0, nullptr), api::terminate(), api::module_load(nullptr, 0, nullptr, nullptr),
        api::module_unload(nullptr, nullptr, nullptr),
        api::module_attach(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, nullptr, &h), api::module_detach(0),
        api::query_device(0, nullptr), api::free_bir_handle(0, 0), api::get_bir_from_handle(0, 0, nullptr),
        api::get_header_from_handle(0, 0, nullptr), api::enable_events(0, nullptr),
        api::set_gui_callbacks(0, nullptr, nullptr, nullptr, nullptr), api::set_stream_callback(0, nullptr, nullptr),
        api::stream_input_output(0, nullptr, nullptr), api::capture(0, 0, nullptr, 0, nullptr),
        api::create_template(0, nullptr, nullptr, nullptr, nullptr), api::process(0, nullptr, nullptr),
        api::verify_match(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        api::identify_match(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0),
        api::enroll(0, 0, nullptr, nullptr, nullptr, 0, nullptr),
        api::verify(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
        api::identify(0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, nullptr),
        api::import_data(0, nullptr, api::BiometricDataFormat{0, 0}, 0, nullptr), api::set_power_mode(0, 0),
        api::db_open(0, nullptr, 0, nullptr, nullptr), api::db_close(0, 0), api::db_create(0, nullptr, 0, nullptr),
        api::db_delete(0, nullptr), api::db_set_cursor(0, 0, nullptr, nullptr), api::db_free_cursor(0, nullptr),
        api::db_store_bir(0, nullptr, 0, nullptr), api::db_get_bir(0, 0, nullptr, nullptr, nullptr),
        api::db_get_next_bir(0, nullptr, nullptr, nullptr), api::db_query_bir(0, 0, nullptr, nullptr),
        api::db_delete_bir(0, 0, nullptr), api::enum_modules(nullptr, 0, nullptr, nullptr),
    };
}

class NoFrameworkTest : public FingerprintTest {
protected:
    // The fixture then runs without the framework library.
    bool with_framework() const override { return false; }
};

TEST_F(NoFrameworkTest, MissingLibraryMakesEveryWrapperAnswerAllOnes) {
    const auto results = call_every_wrapper();
    // The list must cover every entry point, so its size has to equal bioapi_entry_count.
    ASSERT_EQ(fp::bioapi_entry_count, results.size());
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(0xFFFFFFFFu, results[i]) << fp::bioapi_entry_names[i];
    // Calling the wrappers while the library is missing leaves no library loaded.
    EXPECT_EQ(0u, fp::binding_state().library);
    // An explicit load returns 126 and logs the failure.
    EXPECT_EQ(126u, fp::load_bioapi_library());
    EXPECT_TRUE(logged("Unable to load bioapi100.dll.")) << log_text();
}

TEST_F(NoFrameworkTest, MissingEntryPointEndsTheResolutionAndFreesTheLibrary) {
    // These names are the first, a middle and the last entry of the wrapper list.
    for (const char* missing : {"BioAPI_Init", "BioAPI_Verify", "BioAPI_EnumModules"}) {
        ASSERT_TRUE(dvx::sim::bioapi::install({missing}));
        // A missing entry point stops the resolution and returns 127.
        EXPECT_EQ(127u, fp::load_bioapi_library()) << missing;
        EXPECT_TRUE(logged(std::string(missing) + "() function not found.")) << missing;
        // The library loaded before the missing name was found is freed again, so the state goes
        // back to 0.
        EXPECT_EQ(0u, fp::binding_state().library);
        for (const auto r : call_every_wrapper()) EXPECT_EQ(0xFFFFFFFFu, r) << missing;
    }
}

TEST_F(FingerprintTest, LibraryIsLoadedOnceWithEveryEntryPoint) {
    ASSERT_EQ(0u, fp::load_bioapi_library());
    const auto library = fp::binding_state().library;
    EXPECT_NE(0u, library);
    for (std::size_t i = 0; i < fp::bioapi_entry_count; ++i)
        EXPECT_NE(nullptr, fp::binding_state().entries[i]) << fp::bioapi_entry_names[i];
    // A second load returns 0 and keeps the same library handle, so nothing is loaded again.
    EXPECT_EQ(0u, fp::load_bioapi_library());
    EXPECT_EQ(library, fp::binding_state().library);
    // Calls the stand-in does not carry out reach it and come back with its own answer.
    EXPECT_EQ(0x0108u, api::set_power_mode(0, 1));
    // reset_fingerprint_state unloads the library.
    fp::reset_fingerprint_state();
    EXPECT_EQ(0u, fp::binding_state().library);
}

}  // namespace
}  // namespace fingerprint_test
