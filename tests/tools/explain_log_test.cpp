// The log explainer over real logs of cpsim's machine (the demo's story, and a session with a
// wrong password, a wrong Dorvanix password and a machine without the security driver), and over
// small made-up logs for what cpsim does not write: processes that interleave, lines that are
// not the module's, files that are not its log, lines of a faulty version that name a password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "explain_log.h"
#include "log_file.h"

namespace {

using dvxcheck::Outcome;

// Runs cpsim with `arguments` on the machine folder `name` (a new one unless `keep`) and
// returns the log it leaves there. A script goes to cpsim's standard input.
std::string cpsim_log(const std::string& name, const std::string& arguments, const std::string& script = {},
                      bool keep = false) {
    const std::string folder = std::string(DVXCHECK_TEST_DIR) + "/" + name;
    if (!keep) std::filesystem::remove_all(folder);
    std::filesystem::create_directories(DVXCHECK_TEST_DIR);
    const std::string steps = folder + ".steps";
    std::ofstream(steps) << script;
    const std::string command = "'" DVXCHECK_CPSIM "' --machine '" + folder + "' --clock 2027-03-01T08:00:00 " +
                                arguments + " < '" + steps + "' > /dev/null 2>&1";
    (void)std::system(command.c_str());
    std::ifstream in(folder + "/c/rirudezu.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string line(const char* pid, const char* text) {
    return std::string("03/01/27 08:00:00  P:") + pid + "  " + text + "\r\n";
}

TEST(ExplainLog, TheDemoStoryAttemptByAttempt) {
    const std::string log = cpsim_log("demo", "");
    ASSERT_FALSE(log.empty()) << "cpsim left no log";
    const auto e = dvxcheck::explain_log(log);
    ASSERT_TRUE(e.is_module_log());
    EXPECT_EQ(e.summary.unrecognised, 0u);
    EXPECT_EQ(e.summary.not_from_module, 0u);
    struct Expected {
        std::uint32_t scenario;
        bool change_page;
        Outcome outcome;
    };
    const Expected story[] = {
        {1, false, Outcome::succeeded},  // first logon
        {1, false, Outcome::succeeded},  // automatic logon after the reboot
        {2, false, Outcome::succeeded},  // unlock with the Dorvanix password
        {1, false, Outcome::refused},    // automatic logon: the Windows password has expired
        {1, true, Outcome::succeeded},   // the change page
        {1, false, Outcome::succeeded},  // automatic logon with the new password
    };
    ASSERT_EQ(e.attempts.size(), std::size(story));
    for (std::size_t i = 0; i < std::size(story); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.attempts[i].scenario, story[i].scenario);
        EXPECT_EQ(e.attempts[i].change_page, story[i].change_page);
        EXPECT_EQ(e.attempts[i].outcome, story[i].outcome);
        EXPECT_EQ(e.attempts[i].account, "CORP\\alice");
        EXPECT_EQ(e.attempts[i].process, 4242u);
    }
    const auto& expired = e.attempts[3];
    EXPECT_EQ(expired.status, 0xC000006Eu);
    EXPECT_EQ(expired.substatus, 0xC0000071u);
    EXPECT_TRUE(expired.must_change);
    EXPECT_EQ(expired.message.rfind("Logon failed. Error code: 0x52F (1327).", 0), 0u) << expired.message;

    const std::string report = dvxcheck::render_explanation(e);
    EXPECT_NE(report.find("Attempt 4: 03/01/27 08:00:20, process 4242, logon\n"
                          "  account:     CORP\\alice\n"
                          "  outcome:     refused by Windows\n"
                          "  failed at:   ReportResult: Windows' answer\n"
                          "  message:     Logon failed. Error code: 0x52F (1327)."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  status:      0xC000006E STATUS_ACCOUNT_RESTRICTION, sub-status 0xC0000071 "
                          "STATUS_PASSWORD_EXPIRED\n"),
              std::string::npos);
    EXPECT_NE(report.find("6 attempts in "), std::string::npos);
}

// A wrong Windows password, a wrong Dorvanix password at the unlock, a machine without the
// security driver: each failure with the step, the log's message and the status.
TEST(ExplainLog, FailuresWithTheirStepMessageAndStatus) {
    cpsim_log("failures", "account add 'CORP\\alice' --password Winter-1");
    const std::string log =
        cpsim_log("failures", "script -",
                  "logon\ntype \"User Name\" CORP\\alice\ntype Password Wrong-1\nsubmit\n"
                  "logon\ntype \"User Name\" CORP\\alice\ntype Password Winter-1\nsubmit\n"
                  "lock\nunlock\ntype 4 Bad-pw\nsubmit\n",
                  true);
    ASSERT_FALSE(log.empty());
    const std::string without_driver = cpsim_log("no-driver", "--no-driver logon");
    const auto e = dvxcheck::explain_log(log + without_driver);
    EXPECT_EQ(e.summary.not_from_module, 0u) << "a line the module wrote is not among its texts";
    ASSERT_GE(e.attempts.size(), 3u);
    const auto& last = e.attempts.back();
    EXPECT_EQ(last.outcome, Outcome::declined);
    EXPECT_EQ(last.message, "Security driver is unavailable.");

    bool wrong_password = false;
    bool wrong_dorvanix_password = false;
    for (const auto& a : e.attempts) {
        if (a.outcome == Outcome::refused && a.status == 0xC000006Du) {
            wrong_password = true;
            EXPECT_EQ(a.status_text, "The user name or password is incorrect.");
            EXPECT_EQ(a.message, "Logon failed. Error code: 0x52E (1326). The user name or password is incorrect.");
        }
        if (a.outcome == Outcome::not_finished && a.scenario == 2) {
            wrong_dorvanix_password = true;
            EXPECT_EQ(a.status, 0xC000006Au);
            EXPECT_EQ(a.step, "GetSerialization: the Dorvanix password check");
            EXPECT_EQ(a.message.rfind("Dorvanix password verification failed.", 0), 0u) << a.message;
            EXPECT_EQ(a.account, "CORP\\alice");
        }
    }
    EXPECT_TRUE(wrong_password);
    EXPECT_TRUE(wrong_dorvanix_password);
}

// Two processes write to the same file line by line: a logon screen refused by Windows and a
// credential prompt's process whose unlock succeeds, each attempt kept to its own process.
TEST(ExplainLog, InterleavedProcessesKeepTheirOwnAttempts) {
    std::string log;
    log += line("100", "Provider::SetUsageScenario(cpus: 1)");
    log += line("100", "Credential::MyCredential()");
    log += line("200", "Provider::SetUsageScenario(cpus: 2)");
    log += line("100", "Credential::GetSerialization()");
    log += line("200", "Credential::MyCredential()");
    log += line("100", "Windows user: CORP\\bob");
    log += line("200", "Default user: CORP\\carol");
    log += line("200", "Credential::GetSerialization()");
    log += line("100", "*pcpgsr = 2");
    log += line("200", "*pcpgsr = 2");
    log += line("100", "GetSerialization return: 0x0");
    log += line("100", "Credential::ReportResult()");
    log += line("200", "GetSerialization return: 0x0");
    log += line("100", "NTSTATUS Status = 0xC000006E");
    log += line("200", "Credential::ReportResult()");
    log += line("100", "NTSTATUS Substatus = 0xC0000072");
    log += line("200", "NTSTATUS Status = 0x0");
    log += line("100", "Logon failed. Error code: 0x52F (1327). Account restrictions.");
    log += line("200", "Logon failed. Error code: 0x5 (5). Not this attempt's.");
    log += line("100", "Credential::ReportResult() ended.");
    log += line("200", "Credential::ReportResult() ended.");
    const auto e = dvxcheck::explain_log(log);
    ASSERT_EQ(e.attempts.size(), 2u);
    EXPECT_EQ(e.summary.processes, 2u);
    const auto& refused = e.attempts[0];
    EXPECT_EQ(refused.process, 100u);
    EXPECT_EQ(refused.account, "CORP\\bob");
    EXPECT_EQ(refused.outcome, Outcome::refused);
    EXPECT_EQ(refused.substatus, 0xC0000072u);
    EXPECT_EQ(refused.message, "Logon failed. Error code: 0x52F (1327). Account restrictions.");
    const auto& unlocked = e.attempts[1];
    EXPECT_EQ(unlocked.process, 200u);
    EXPECT_EQ(unlocked.scenario, 2u);
    EXPECT_EQ(unlocked.account, "CORP\\carol");
    EXPECT_EQ(unlocked.outcome, Outcome::succeeded);
    EXPECT_TRUE(unlocked.message.empty());
}

// Lines not in the module's form are counted and change nothing; a submit whose answer the log
// does not hold says so.
TEST(ExplainLog, UnrecognisedLinesAreCountedNeverFatal) {
    std::string log;
    log += "03/01/27 08:00:00  ****************\r\n";                // header line
    log += "copied by hand from the screen\r\n";                      // not the module's
    log += line("7", "Credential::GetSerialization()");
    log += "03/01/27 08:0\r\n";                                        // a line cut short
    log += line("7", "Windows user: CORP\\dave");
    log += "\r\n";                                                     // blank
    log += "03/01/27 08:00:00  P:x  Credential::ReportResult()\r\n";   // a broken process prefix
    log += line("7", "*pcpgsr = 2");
    log += line("7", "GetSerialization return: 0x0");
    log += std::string("\0\xff\x01", 3) + "\n";                        // binary
    const auto e = dvxcheck::explain_log(log);
    EXPECT_TRUE(e.is_module_log());
    EXPECT_EQ(e.summary.lines, 10u);
    EXPECT_EQ(e.summary.unrecognised, 3u);
    ASSERT_EQ(e.attempts.size(), 1u);
    EXPECT_EQ(e.attempts[0].account, "CORP\\dave");
    EXPECT_EQ(e.attempts[0].outcome, Outcome::no_result);
    EXPECT_NE(dvxcheck::render_explanation(e).find("3 lines not in the module's form."), std::string::npos);
}

TEST(ExplainLog, AFileThatIsNotTheModulesLogSaysSo) {
    for (const std::string& text : {std::string("[Unit]\nDescription=something else\n"),
                                   std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10),
                                   std::string("12/04/26 22:47:32 P:1 one blank too few\n")}) {
        const auto e = dvxcheck::explain_log(text);
        EXPECT_FALSE(e.is_module_log());
        EXPECT_EQ(dvxcheck::render_explanation(e).rfind("This is not the credential provider's log", 0), 0u);
    }
}

// Lines of a faulty version that wrote what a password field held, placed where the explainer
// takes its texts from (the failing step's message, the account): none of it is repeated.
TEST(ExplainLog, NothingAPasswordFieldCarriedIsPrinted) {
    std::string log;
    log += line("9", "Provider::SetUsageScenario(cpus: 1)");
    log += line("9", "Credential::GetSerialization()");
    log += line("9", "Password: Canary-failed-1");
    log += line("9", "pwzProtectedPassword: Canary-failed-2");
    log += line("9", "Windows user: CORP\\erin");
    log += line("9", "*pcpgsr = 0");
    log += line("9", "GetSerialization return: 0x0");
    log += line("9", "Credential::GetSerialization()");
    log += line("9", "*pcpgsr = 2");
    log += line("9", "GetSerialization return: 0x0");
    log += line("9", "Credential::ReportResult()");
    log += line("9", "NTSTATUS Status = 0xC000006D");
    log += line("9", "update_gina_data(erin, Canary-failed-3, CORP)");
    log += line("9", "New Windows password: Canary-failed-4");
    log += line("9", "Credential::ReportResult() ended.");
    const std::string report = dvxcheck::render_explanation(dvxcheck::explain_log(log));
    EXPECT_EQ(report.find("Canary"), std::string::npos) << report;
    EXPECT_NE(report.find("refused by Windows"), std::string::npos) << report;
}

// A refused logon: the account, Windows' answer and the log's reason, in the module's own lines.
std::string refused_logon(const char* pid, const char* account) {
    std::string log;
    log += line(pid, "Provider::SetUsageScenario(cpus: 1)");
    log += line(pid, "Credential::GetSerialization()");
    log += line(pid, (std::string("Windows user: ") + account).c_str());
    log += line(pid, "*pcpgsr = 2");
    log += line(pid, "GetSerialization return: 0x0");
    log += line(pid, "Credential::ReportResult()");
    log += line(pid, "NTSTATUS Status = 0xC000006E");
    log += line(pid, "Logon failed. Error code: 0x52F (1327). Account restrictions.");
    log += line(pid, "Credential::ReportResult() ended.");
    return log;
}

std::string utf16(std::string_view ascii, bool big_endian, std::string_view line_end) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    std::string text;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (ascii.substr(i, 2) == "\r\n") {
            text += line_end;
            ++i;
        } else {
            text += ascii[i];
        }
    }
    for (const char c : text) {
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\r\n") {
            out += line_end;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The log as support receives it: re-encoded by PowerShell or an editor, with any line end. Each
// form explains as the module's own bytes do.
TEST(ExplainLog, LogsReEncodedOrWithOtherLineEndsExplainAlike) {
    const std::string log = refused_logon("31", "CORP\\frank") + refused_logon("31", "CORP\\gina");
    struct Form {
        const char* name;
        std::string bytes;
        dvxcheck::LogEncoding encoding;
    };
    const Form forms[] = {
        {"ANSI, CR LF", log, dvxcheck::LogEncoding::ansi},
        {"ANSI, LF", with_line_ends(log, "\n"), dvxcheck::LogEncoding::ansi},
        {"ANSI, CR", with_line_ends(log, "\r"), dvxcheck::LogEncoding::ansi},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + log, dvxcheck::LogEncoding::utf8_bom},
        {"UTF-16LE with BOM, CR LF", utf16(log, false, "\r\n"), dvxcheck::LogEncoding::utf16le_bom},
        {"UTF-16LE with BOM, CR", utf16(log, false, "\r"), dvxcheck::LogEncoding::utf16le_bom},
        {"UTF-16BE with BOM, LF", utf16(log, true, "\n"), dvxcheck::LogEncoding::utf16be_bom},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const auto e = dvxcheck::explain_log(form.bytes);
        ASSERT_TRUE(e.is_module_log());
        EXPECT_EQ(e.summary.encoding, form.encoding);
        EXPECT_EQ(e.summary.lines, 18u);
        EXPECT_EQ(e.summary.unrecognised, 0u);
        EXPECT_FALSE(e.summary.cut_last_line);
        ASSERT_EQ(e.attempts.size(), 2u);
        EXPECT_EQ(e.attempts[0].account, "CORP\\frank");
        EXPECT_EQ(e.attempts[1].account, "CORP\\gina");
        for (const auto& a : e.attempts) {
            EXPECT_EQ(a.outcome, Outcome::refused);
            EXPECT_EQ(a.status, 0xC000006Eu);
        }
    }
    // The module's registered sign (0xAE in its code page) and the same text re-encoded.
    const std::string ansi = line("5", "Change Dorvanix\xAE Password");
    EXPECT_EQ(dvxcheck::explain_log(ansi).summary.not_from_module, 0u);
    const auto reencoded = dvxcheck::explain_log(utf16(ansi, false, "\r\n"));
    EXPECT_EQ(reencoded.summary.module_lines, 1u);
    EXPECT_EQ(reencoded.summary.not_from_module, 0u);
}

// A log cut inside its last line: the line is named as cut and not read, so a status cut to its
// first digits is not taken for another status.
TEST(ExplainLog, ACutLastLineIsNamedAndNotRead) {
    std::string log = refused_logon("8", "CORP\\hal");
    log.resize(log.find("NTSTATUS Status = 0xC000006E") + std::string("NTSTATUS Status = 0xC00000").size());
    for (const std::string& bytes : {log, utf16(log, false, "\r\n"), utf16(log, false, "\r\n") + std::string(1, 'x')}) {
        const auto e = dvxcheck::explain_log(bytes);
        EXPECT_TRUE(e.summary.cut_last_line);
        ASSERT_EQ(e.attempts.size(), 1u);
        EXPECT_EQ(e.attempts[0].outcome, Outcome::no_result);
        EXPECT_FALSE(e.attempts[0].status.has_value());
        const std::string report = dvxcheck::render_explanation(e);
        EXPECT_EQ(report.find("0x00C00000"), std::string::npos) << report;
        EXPECT_NE(report.find("The last line is cut"), std::string::npos) << report;
    }
    EXPECT_FALSE(dvxcheck::explain_log(refused_logon("8", "CORP\\hal")).summary.cut_last_line);
}

// Lines that name a password, planted in the forms such a line takes, at the place the report
// takes a failure's reason from: none is shown, each is counted as not from the module.
TEST(ExplainLog, OnlyTheModulesOwnTextsAreShown) {
    const char* planted[] = {
        "Logon failed for alice, password was Canary-1",
        "Logon failed: password Canary-2 rejected",
        "Password: Canary-3",
        "password=Canary-4",
        "pwd: Canary-5",
        "The password Canary-6 failed the check",
        "Kennwort fehlgeschlagen: Canary-7",
        "Verify failed for CORP\\alice with Canary-8",
        "Secret: Canary-9",
        "User alice typed Canary-10, logon failed",
        "update_gina_data(alice, Canary-11, CORP)",
        "Error: wrong password 'Canary-12' failed",
        "Credential::GetSerialization() failed with Canary-13",
    };
    std::string log;
    log += line("12", "Provider::SetUsageScenario(cpus: 1)");
    log += line("12", "Credential::GetSerialization()");
    for (const char* text : planted) log += line("12", text);
    log += line("12", "*pcpgsr = 2");
    log += line("12", "GetSerialization return: 0x0");
    log += line("12", "Credential::ReportResult()");
    log += line("12", "NTSTATUS Status = 0xC000006D");
    for (const char* text : planted) log += line("12", text);
    log += line("12", "Credential::ReportResult() ended.");
    const auto e = dvxcheck::explain_log(log);
    EXPECT_EQ(e.summary.not_from_module, 2 * std::size(planted));
    ASSERT_EQ(e.attempts.size(), 1u);
    EXPECT_EQ(e.attempts[0].outcome, Outcome::refused);
    const std::string report = dvxcheck::render_explanation(e);
    EXPECT_EQ(report.find("Canary"), std::string::npos) << report;
    EXPECT_NE(report.find("26 lines not from the module"), std::string::npos) << report;
}

// The module's texts come from its sources: formats with their conversions filled in, texts
// composed of them as the last-error text composes them, error lines with the system's text;
// a format that is nothing but a conversion says nothing and is not taken.
TEST(ExplainLog, TheModulesTextsComeFromItsSources) {
    struct Case {
        const char* text;
        bool module;
    };
    const Case cases[] = {
        {"Credential information is too long to be cached (5000 Bytes). Allocated space: 4096 Bytes", true},
        {"Get logon verifier failed (status = 0xC0000001). Security driver is unavailable.", true},
        {"Provider::GetCredentialAt(dwIndex: 0)", true},
        {"Unable to access Security driver. Please make sure that security driver has been installed.. "
         "The system cannot find the file specified.",
         true},
        {"Logon failed. Error code: 0x52E (1326). Der Benutzername oder das Kennwort ist falsch.", true},
        {"Change Dorvanix\xC2\xAE Password", true},
        {"Provider::GetCredentialAt(dwIndex: zero)", false},
        {"Credential information is too long to be cached (many Bytes). Allocated space: 4096 Bytes", false},
        {"Logon failed. password was Canary-1", false},
        {"Logon failed. Error code: 0x52E. password Canary-2", false},
        {"anything at all", false},
        {"anything Error code: 0x5 (5). Access is denied.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = dvxcheck::explain_log(line("1", c.text));
        EXPECT_EQ(e.summary.not_from_module, c.module ? 0u : 1u);
    }
}

// Control and format characters of a repeated text are escaped: C0, C1 and the marks,
// embeddings, overrides and isolates that reorder text on screen.
TEST(ExplainLog, ControlAndFormatCharactersAreEscaped) {
    struct Case {
        const char* account;
        const char* shown;
    };
    const Case cases[] = {
        {"CORP\\\xE2\x80\xAE" "malice", "CORP\\<U+202E>malice"},     // right-to-left override
        {"CORP\\\xE2\x81\xA6" "eve\xE2\x81\xA9", "CORP\\<U+2066>eve<U+2069>"},  // isolate
        {"CORP\\\xE2\x80\x8F" "bob", "CORP\\<U+200F>bob"},          // right-to-left mark
        {"CORP\\\xC2\x9B" "2Jx", "CORP\\<U+009B>2Jx"},            // C1 control sequence introducer
        {"CORP\\\x1B[2Jy", "CORP\\<U+001B>[2Jy"},                // C0 escape
        {"CORP\\z\x7F", "CORP\\z<U+007F>"},
        {"CORP\\J\xC3\xBCrgen", "CORP\\J\xC3\xBCrgen"},          // a letter stays a letter
        {"CORP\\Andr\xE9", "CORP\\Andr\xC3\xA9"},                 // the module's code page, as UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string report = dvxcheck::render_explanation(dvxcheck::explain_log(refused_logon("4", c.account)));
        EXPECT_NE(report.find(std::string("  account:     ") + c.shown + "\n"), std::string::npos) << report;
    }
}

// A log appended to for years is read as it comes: attempts are handed on as they end, while the
// log is still being read, and what is kept of processes that never finish stays bounded.
TEST(ExplainLog, AttemptsAreHandedOnWhileTheLogIsRead) {
    std::uint64_t handed_on = 0;
    dvxcheck::LogExplainer explainer([&](std::uint64_t, const dvxcheck::Attempt&) { ++handed_on; });
    const std::string one = refused_logon("77", "CORP\\ida");
    for (int i = 0; i < 3000; ++i) explainer.feed(one);
    EXPECT_EQ(handed_on, 3000u);
    // Processes that begin a submit and never write again: the oldest are ended as they stand.
    const std::size_t processes = dvxcheck::max_tracked_processes + 500;
    for (std::size_t pid = 1000; pid < 1000 + processes; ++pid)
        explainer.feed(line(std::to_string(pid).c_str(), "Credential::GetSerialization()"));
    EXPECT_GE(handed_on, 3000u + processes - dvxcheck::max_tracked_processes);
    const auto summary = explainer.finish();
    EXPECT_EQ(handed_on, 3000u + processes);
    EXPECT_EQ(summary.attempts, handed_on);
    EXPECT_EQ(summary.processes, processes + 1);
}

// What the report writes stays bounded per attempt: an account name as long as a line can be is
// cut, and attempts that repeat the one before are counted on it, not each written out.
TEST(ExplainLog, RepeatedAttemptsAreCountedNotCopied) {
    std::string log = line("6", ("Default user: CORP\\" + std::string(2000, 'a')).c_str());
    for (int i = 0; i < 5000; ++i) log += line("6", "Credential::ReportResult()");
    log += refused_logon("6", "CORP\\jo");
    const auto e = dvxcheck::explain_log(log);
    ASSERT_EQ(e.attempts.size(), 5001u);
    const std::string report = dvxcheck::render_explanation(e);
    EXPECT_LT(report.size(), 4096u) << report.substr(0, 4096);
    EXPECT_NE(report.find("  repeated:    4999 more times (attempts 2 to 5000), the last at 03/01/27 08:00:00\n"),
              std::string::npos)
        << report.substr(0, 4096);
    EXPECT_NE(report.find("Attempt 5001: "), std::string::npos);
    EXPECT_NE(report.find("5001 attempts in "), std::string::npos);
}

// --last N and --since DATE pick attempts; the summary says how many of them are shown.
TEST(ExplainLog, LastAndSincePickAttempts) {
    std::string log;
    const char* stamps[] = {"02/27/27 23:59:59", "03/01/27 08:00:00", "03/01/27 09:30:00", "03/02/27 07:00:00"};
    const char* accounts[] = {"CORP\\a1", "CORP\\a2", "CORP\\a3", "CORP\\a4"};
    for (std::size_t i = 0; i < 4; ++i) {
        std::string one = refused_logon("3", accounts[i]);
        for (std::size_t at = 0; (at = one.find("03/01/27 08:00:00", at)) != std::string::npos; at += 17)
            one.replace(at, 17, stamps[i]);
        log += one;
    }
    const auto e = dvxcheck::explain_log(log);
    ASSERT_EQ(e.attempts.size(), 4u);
    struct Case {
        dvxcheck::ExplainOptions options;
        std::vector<int> shown;
        const char* says;
    };
    const Case cases[] = {
        {{0, 2}, {3, 4}, "2 of them shown (the last 2)."},
        {{dvxcheck::since_time("2027-03-01"), 0}, {2, 3, 4}, "3 of them shown (since 2027-03-01 00:00:00)."},
        {{dvxcheck::since_time("2027-03-01 09:30"), 0}, {3, 4}, "2 of them shown (since 2027-03-01 09:30:00)."},
        {{dvxcheck::since_time("2027-03-01T08:00:00"), 1}, {4},
         "1 of them shown (since 2027-03-01 08:00:00, the last 1)."},
        {{dvxcheck::since_time("2028-01-01"), 0}, {}, "0 of them shown (since 2028-01-01 00:00:00)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string report = dvxcheck::render_explanation(e, c.options);
        for (int n = 1; n <= 4; ++n) {
            const bool shown = std::find(c.shown.begin(), c.shown.end(), n) != c.shown.end();
            EXPECT_EQ(report.find("Attempt " + std::to_string(n) + ":") != std::string::npos, shown) << report;
        }
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        EXPECT_NE(report.find("4 attempts in 36 lines"), std::string::npos) << report;
    }
    for (const char* bad : {"", "2027-3-01", "2027-13-01", "2027-03-01 25:00", "2027-03-01 08", "yesterday"})
        EXPECT_EQ(dvxcheck::since_time(bad), 0u) << bad;
}

// Only a file is read: a FIFO or a device would block or never end, and is refused before a byte
// is read (without a writer, opening the FIFO would wait for ever).
TEST(ExplainLog, OnlyAFileIsRead) {
    std::filesystem::create_directories(DVXCHECK_TEST_DIR);
    const std::string fifo = std::string(DVXCHECK_TEST_DIR) + "/log-fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = std::string(DVXCHECK_TEST_DIR) + "/log-file.txt";
    std::ofstream(regular) << refused_logon("2", "CORP\\kay");
    struct Case {
        std::string path;
        dvxcheck::LogFileState state;
    };
    const Case cases[] = {
        {fifo, dvxcheck::LogFileState::not_a_file},
        {"/dev/zero", dvxcheck::LogFileState::not_a_file},
        {"/dev/null", dvxcheck::LogFileState::not_a_file},
        {DVXCHECK_TEST_DIR, dvxcheck::LogFileState::unreadable},
        {std::string(DVXCHECK_TEST_DIR) + "/missing.txt", dvxcheck::LogFileState::unreadable},
        {regular, dvxcheck::LogFileState::opened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::FILE* file = nullptr;
        EXPECT_EQ(dvxcheck::open_log_file(c.path, file), c.state);
        EXPECT_EQ(file != nullptr, c.state == dvxcheck::LogFileState::opened);
        if (file) {
            std::ostringstream out;
            bool read_error = true;
            const auto summary = dvxcheck::explain_file(file, out, {}, read_error);
            std::fclose(file);
            EXPECT_FALSE(read_error);
            EXPECT_EQ(summary.attempts, 1u);
            EXPECT_NE(out.str().find("refused by Windows"), std::string::npos);
        }
    }
    std::filesystem::remove(fifo);
}

}  // namespace
