// The last-error text and the system's texts for Windows errors, NT statuses, driver statuses
// and version resources.
#include <gtest/gtest.h>

#include <string>

#include "diag/error_text.h"
#include "platform/host/machine.h"
#include "platform/process.h"

using namespace dvx;

namespace {

// The system's text for Windows error 5 as the host machine gives it, without the line end that
// add_system_error_text keeps.
constexpr const char* access_denied = "Access is denied.";
// The system's text for NT status 0xC0000022, which maps to Windows error 5.
constexpr const char* nt_access_denied =
    "{Access Denied}\r\nA process has requested access to an object, but has not been granted those access rights.";

class ErrorText : public ::testing::Test {
protected:
    // The shared error text is cleared after the machine is installed, so each test starts from an
    // empty text.
    void SetUp() override {
        host::install_machine();
        diag::clear_error_text();
    }
    void TearDown() override {
        diag::clear_error_text();
        host::uninstall_machine();
    }
    // Returns a copy, so later calls that rewrite the buffer cannot change a value already
    // compared.
    std::string text() const { return diag::error_text(); }
};

TEST_F(ErrorText, SetWithCodeJoinsCallersTextAndSystemText) {
    // The caller's text, then ". ", then the system text without its line end; the code also
    // becomes the last error.
    diag::set_error_text_with_code(5, "Open %s failed", "x");
    EXPECT_EQ(std::string("Open x failed. ") + access_denied, text());
    EXPECT_EQ(5u, platform::last_error());

    // Code 0 adds no separator and no system text, and sets the last error to 0.
    diag::set_error_text_with_code(0, "Only the caller");
    EXPECT_EQ("Only the caller", text());
    EXPECT_EQ(0u, platform::last_error());

    // An empty caller part drops the separator as well.
    diag::set_error_text_with_code(5, "");
    EXPECT_EQ(access_denied, text());

    // For a code with no system text the separator remains, leaving a trailing ". ".
    diag::set_error_text_with_code(0x4711, "No system text");
    EXPECT_EQ("No system text. ", text());
    EXPECT_EQ(0x4711u, platform::last_error());
}

TEST_F(ErrorText, NtStatusTextJoinsWithOnePeriod) {
    // Checked at the end to show that the NT status form leaves the last error alone, unlike
    // set_error_text_with_code.
    platform::set_last_error(99);
    struct Case {
        std::uint32_t status;
        const char* caller;
        std::string want;
    };
    // A caller's text that already ends in "." gets no second period, so the first two cases
    // match; status 0 adds nothing, and an unknown status keeps ". ".
    const Case cases[] = {
        {0xC0000022, "Logon failed.", std::string("Logon failed. ") + nt_access_denied},
        {0xC0000022, "Logon failed", std::string("Logon failed. ") + nt_access_denied},
        {0xC0000022, "", nt_access_denied},
        {0, "Success", "Success"},
        {0xC0DEC0DE, "Unknown", "Unknown. "},
    };
    for (const auto& c : cases) {
        // An old text is set on each pass to show that the call replaces it rather than appending
        // to it.
        diag::set_error_text("old");
        diag::set_ntstatus_error_text(c.status, "%s", c.caller);
        EXPECT_EQ(c.want, text()) << std::hex << c.status;
    }
    EXPECT_EQ(99u, platform::last_error());
}

TEST_F(ErrorText, FrontAndAppendedTexts) {
    diag::add_error_text_front("New %d", 1);
    EXPECT_EQ("New 1 ", text());  // in front of an empty text: the new text and one blank
    diag::set_error_text("Old");
    diag::add_error_text_front("New");
    EXPECT_EQ("New Old", text());

    struct Case {
        std::uint32_t code;
        const char* caller;
        std::string want;
    };
    // add_system_error_text appends straight after the current text; with a code the caller part
    // is followed by one blank, and with code 0 a blank follows only an empty caller part.
    const Case cases[] = {
        {5, "B", std::string("AB ") + access_denied + "\r\n"},  // system text keeps its line end
        {5, "", std::string("A ") + access_denied + "\r\n"},
        {0, "C", "AC"},
        {0, "", "A "},
    };
    for (const auto& c : cases) {
        diag::set_error_text("A");
        diag::add_system_error_text(c.code, "%s", c.caller);
        EXPECT_EQ(c.want, text()) << c.code << " " << c.caller;
    }
}

TEST_F(ErrorText, TextsStopAtTheirBuffers) {
    const std::string long_text(5000, 'x');
    // error_text_size includes the terminator, so every form stops at that size minus 1 bytes.
    diag::set_error_text("%s", long_text);
    EXPECT_EQ(diag::error_text_size - 1, text().size());
    diag::add_system_error_text(5, "%s", long_text);
    EXPECT_EQ(diag::error_text_size - 1, text().size());
    diag::add_error_text_front("%s", long_text);
    EXPECT_EQ(diag::error_text_size - 1, text().size());
    diag::set_error_text_with_code(5, "%s", long_text);  // the caller's part has 1024 bytes
    // The caller's part is cut to 1023 bytes before ". " and the system text are joined, so the
    // system text survives a long caller text.
    EXPECT_EQ(std::string(1023, 'x') + ". " + access_denied, text());
    diag::set_ntstatus_error_text(0xC0000022, "%s", long_text);
    EXPECT_EQ(std::string(1023, 'x') + ". " + nt_access_denied, text());
}

TEST_F(ErrorText, CallerMayPassTheErrorTextItself) {
    diag::set_error_text("first");
    // The argument may be the error text buffer itself; the result is as if the old text had been
    // copied first.
    diag::set_error_text("%s, then more", diag::error_text());
    EXPECT_EQ("first, then more", text());
    diag::set_error_text_with_code(5, "%s", diag::error_text());
    EXPECT_EQ(std::string("first, then more. ") + access_denied, text());
    EXPECT_FALSE(diag::error_text_is_empty());
    diag::clear_error_text();
    EXPECT_TRUE(diag::error_text_is_empty());
}

TEST_F(ErrorText, FormatErrorWithCodeLeavesTheErrorTextAlone) {
    diag::set_error_text("kept");
    char buf[128];
    const std::string want = std::string("Step 2 Error code: 0x5 ") + access_denied + "\r\n";
    // The return is the length written, without the terminator, in the form caller text, "Error
    // code: 0x", the hex code, then the system text.
    EXPECT_EQ(want.size(), diag::format_error_with_code(buf, sizeof buf, 5, "Step %d", 2));
    EXPECT_EQ(want, buf);
    char small[8];
    // With 8 bytes the text is cut to 7 characters and terminated, and the return is the length
    // kept, not the length needed.
    EXPECT_EQ(7u, diag::format_error_with_code(small, sizeof small, 5, "Step %d", 2));
    EXPECT_STREQ("Step 2 ", small);
    // format_error_with_code writes only to the given buffer.
    EXPECT_EQ("kept", text());
}

TEST_F(ErrorText, NtStatusMapsToWindowsErrors) {
    // Access denied maps to 5 and logon failure to 1326; a driver status with no mapping gives
    // 317.
    EXPECT_EQ(5u, diag::ntstatus_to_dos_error(0xC0000022));
    EXPECT_EQ(1326u, diag::ntstatus_to_dos_error(0xC000006D));
    EXPECT_EQ(317u, diag::ntstatus_to_dos_error(0xE0010005));
}

class DriverMessages : public ErrorText {
protected:
    void SetUp() override {
        ErrorText::SetUp();
        // Registers the driver's message file at its System32 path with one driver status and one
        // Windows error; plain ErrorText tests have no such file.
        host::machine().register_message_file("C:\\WINDOWS\\System32\\drivers\\DVXW2K.SYS",
                                              {{0xE0010005, "The token is not present."}, {5, "Driver refused access."}});
    }
};

TEST_F(DriverMessages, StatusesAreLookedUpInTheDriversMessageTable) {
    char buf[64] = "stale";
    // ntdll cannot map it, so the driver's own number is looked up unchanged.
    EXPECT_EQ(0u, diag::driver_message_text(0xE0010005, buf, sizeof buf));
    // Found texts end in "\r\n", and the return of 0 means the file was loaded.
    EXPECT_STREQ("The token is not present.\r\n", buf);
    EXPECT_EQ(0u, diag::driver_message_text(0xC0000022, buf, sizeof buf));  // mapped to 5 first
    EXPECT_STREQ("Driver refused access.\r\n", buf);
    // A number missing from the table gives an empty text and still returns 0.
    EXPECT_EQ(0u, diag::driver_message_text(0xE0010006, buf, sizeof buf));
    EXPECT_STREQ("", buf);
    char small[10];
    // Ten bytes keep nine characters and the terminator.
    EXPECT_EQ(0u, diag::driver_message_text(0xE0010005, small, sizeof small));
    EXPECT_STREQ("The token", small);
    // The static form returns the same text from a buffer of its own.
    EXPECT_STREQ("The token is not present.\r\n", diag::driver_message_text_static(0xE0010005));
}

TEST_F(ErrorText, MissingDriverFileGivesTheLoadErrorAndAnEmptyText) {
    char buf[16] = "stale";
    // Without the registered file the load fails; its error 126 is returned and the buffer is
    // emptied.
    EXPECT_EQ(126u, diag::driver_message_text(0xE0010005, buf, sizeof buf));
    EXPECT_STREQ("", buf);
    EXPECT_STREQ("", diag::driver_message_text_static(0xE0010005));
}

TEST_F(ErrorText, VersionStringsPreferUnicodeThenWesternCodePage) {
    host::ModuleInfo unicode;
    unicode.path = "C:\\A\\uni.dll";
    unicode.has_version = true;
    // uni.dll keeps the default code page while west.dll sets 1252, and each module's strings are
    // read under its own code page.
    unicode.strings = {{"CompanyName", "Brenhold"}, {"ProductName", "Dorvanix"}, {"ProductVersion", "2.1"}};
    host::ModuleInfo western = unicode;
    western.path = "C:\\A\\west.dll";
    western.code_page = 1252;
    western.strings = {{"FileDescription", "Western"}};
    host::machine().register_module(unicode);
    host::machine().register_module(western);
    char buf[32] = "stale";
    struct Case {
        const char* path;
        int index;
        const char* want;
    };
    // The index picks the string name: 0 CompanyName, 1 FileDescription, 6 ProductName, 7
    // ProductVersion; paths match regardless of case; a missing name, index 8 or -1, or an
    // unregistered module give "".
    const Case cases[] = {
        {"C:\\A\\uni.dll", 0, "Brenhold"}, {"C:\\a\\UNI.DLL", 6, "Dorvanix"}, {"C:\\A\\uni.dll", 7, "2.1"},
        {"C:\\A\\uni.dll", 1, ""},         {"C:\\A\\west.dll", 1, "Western"}, {"C:\\A\\uni.dll", 8, ""},
        {"C:\\A\\uni.dll", -1, ""},        {"C:\\A\\none.dll", 0, ""},
    };
    for (const auto& c : cases) {
        diag::read_version_string(buf, sizeof buf, c.path, c.index);
        EXPECT_STREQ(c.want, buf) << c.path << " " << c.index;
    }
    char small[4];
    // Four bytes keep three characters and the terminator.
    diag::read_version_string(small, sizeof small, "C:\\A\\uni.dll", 6);
    EXPECT_STREQ("Dor", small);
}

}  // namespace
