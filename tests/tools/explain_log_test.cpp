// The log explainer over real logs of cpsim's machine (the demo's story, and a session with a
// wrong password, a wrong Dorvanix password and a machine without the security driver), and over
// small made-up logs for what cpsim does not write: processes that interleave, lines that are
// not the module's, files that are not its log, lines of a faulty version that name a password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "explain_log.h"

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
    EXPECT_EQ(e.unrecognised, 0u);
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
    EXPECT_EQ(e.processes, 2u);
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
    EXPECT_EQ(e.lines, 10u);
    EXPECT_EQ(e.unrecognised, 3u);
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

}  // namespace
