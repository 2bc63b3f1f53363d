// The dialog frame: custom logo and its fallbacks, message_box_with_code, and the resource
// script that must match the template table.
#include <fstream>
#include <iterator>

#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/password_dialogs.h"
#include "dialogs_fixture.h"

namespace dialogs_test {
namespace {

using namespace dvx::dialogs;

class FrameTest : public DialogsTest {
protected:
    // Writes the bytes to the host file that the window path maps to.
    void write_file(const std::string& windows_path, const std::string& bytes) {
        std::ofstream(dvx::host::machine().host_path(windows_path), std::ios::binary) << bytes;
    }
    // The Cancel is queued first so that the prompt closes straight away, then the bitmap shown by
    // the banner of dialog 103 is read.
    std::string banner_after_prompt() {
        ui_model().click(dvx::platform::id_cancel);
        prompt_password("x");
        return closed(103).control(id_banner)->bitmap;
    }
    void set_logo(const std::string& path) {
        registry().set_string(hkey_local_machine, provider_key, "Logo", path);
    }
};

TEST_F(FrameTest, CustomLogoAndItsFallbacks) {
    EXPECT_EQ(banner_after_prompt(), "resource");

    // "BM" followed by 60 zero bytes is accepted as a bitmap, while a text file is rejected with
    // its own log line and the resource logo is used.
    write_file("c:\\logo.bmp", std::string("BM") + std::string(60, '\0'));
    set_logo("c:\\logo.bmp");
    EXPECT_EQ(banner_after_prompt(), "c:\\logo.bmp");
    EXPECT_TRUE(log_has("Logo was successfully loaded."));

    write_file("c:\\logo.txt", "not a bitmap");
    set_logo("c:\\logo.txt");
    EXPECT_EQ(banner_after_prompt(), "resource");
    EXPECT_TRUE(log_has("c:\\logo.txt exists, but the bitmap image format is unrecognizable. Default logo is used."));

    set_logo("c:\\missing.bmp");
    EXPECT_EQ(banner_after_prompt(), "resource");
    EXPECT_TRUE(log_has("c:\\missing.bmp doesn't exist. Default logo is used."));

    // A 400-character path falls back to the default logo, and the log line shows the path cut
    // short to 256 of its characters.
    set_logo("c:\\" + std::string(400, 'a'));
    EXPECT_EQ(banner_after_prompt(), "resource");
    EXPECT_TRUE(log_has("c:\\" + std::string(256, 'a') + " doesn't exist. Default logo is used."));
}

// Code 5 adds its system text after the formatted message. The rfind at 0 only checks the start,
// so text after it does not matter. A code with no system text leaves the message exactly as
// formatted.
TEST_F(FrameTest, MessageBoxWithCodeAddsTheSystemText) {
    message_box_with_code(5, "Caption", "Cannot open %s.", "the file");
    message_box_with_code(0x20001234, "Caption", "No text for this one.");
    ASSERT_EQ(ui_model().message_boxes.size(), 2u);
    EXPECT_EQ(ui_model().message_boxes[0].text.rfind(u"Cannot open the file. Access is denied.", 0), 0u);
    EXPECT_EQ(ui_model().message_boxes[0].caption, u"Caption");
    EXPECT_EQ(ui_model().message_boxes[0].owner, 0u);
    EXPECT_EQ(ui_model().message_boxes[0].style, 0x10u | 0x10000u | 0x40000u);
    EXPECT_EQ(ui_model().message_boxes[1].text, u"No text for this one.");
}

// Compares the checked-in resource script byte for byte with the one generated from the template
// table, and the failure message gives the command that rewrites it.
TEST(ResourceScript, MatchesTheTemplateTable) {
    std::ifstream in(std::string(DVX_SOURCE_DIR) + "/resources/dialogs.rc", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, dialogs_resource_script())
        << "regenerate with: build/host/tests/dialogs/dialogs_rc > resources/dialogs.rc";
}

}  // namespace
}  // namespace dialogs_test
