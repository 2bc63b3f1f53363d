// dvxcheck's dry run: the verdict and exit code from what the loading process and the module's
// log said, and the JSON form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dryrun.h"
#include "dryrun_module_type.h"

namespace dvxcheck::dryrun {
namespace {

// Process number of the loading process in every made-up run: finished() stamps the module's logon
// lines with it and records it as f.child_process, so evaluate() takes those lines as the loading
// process's. The interleaving test uses child + 1 as some other process.
constexpr std::uint32_t child = 77;

// Builds one log line in the module's form: a fixed stamp, "P:" and the process, two blanks, the
// text, then CR LF. Its byte length counts, because finished() adds these sizes up to get the
// offsets of the logon scenario's range.
std::string line(std::uint32_t process, const std::string& text) {
    return "03/01/27 08:00:00  P:" + std::to_string(process) + "  " + text + "\r\n";
}

// A loading process that created the provider and asked the three scenarios; `lines` are what
// the module wrote during the logon scenario.
Facts finished(std::int32_t logon_hr, std::initializer_list<std::string> lines) {
    Facts f;
    // Every fact the verdict depends on starts at a passing value, so each case below changes only
    // the one fact it is about.
    f.registration = Registration::registered;
    f.module_path = "C:\\dvxcp.dll";
    f.threading_model = "Apartment";
    // The module type counts as read and fitting, with the same text that pe_module_type gives an
    // i386 header in ReadsTheModuleTypeWithinTheFilesBytes.
    f.module_type = ModuleType{true, true, "i386 (machine type 0x014C)"};
    f.listing.listed = true;
    f.child = ChildEnd::finished;
    f.child_process = child;
    f.log_path = "c:\\RirudEzu.txt";
    f.log_state = LogState::writable;
    // Offset in the log where this run's writing began. Scenario 1's range is reported as starting
    // here (the "1000" in the scenario line below).
    f.log_start = 1000;
    read_child_report("step CoCreateInstance\r\ncreated 0x00000000\r\n", f);
    // The logon scenario's text always opens with SetUsageScenario, followed by the given lines,
    // all from `child`.
    std::string logon = line(child, "Provider::SetUsageScenario(cpus: 1)");
    for (const std::string& l : lines) logon += line(child, l);
    // End offset of the logon range. With no extra lines the one line is 21 + 2 + 2 + 35 + 2 = 62
    // bytes, so logon_end is 1062.
    const std::uint64_t logon_end = f.log_start + logon.size();
    // `appended` holds what the log gained since log_start. The scenario ranges are offsets into
    // it, so anything put in front of it needs the ranges shifted too (see
    // TakesTheReasonOnlyFromTheLoadingProcessDuringTheCall).
    f.appended = logon;
    // Only a successful logon serves fields. The working case expects "18 fields", which is where
    // that first number shows up.
    const char* served = logon_hr == 0 ? "18 1 1" : "0 0 0";
    // Scenarios 2 and 3 get an empty range at logon_end, so no module line falls inside them.
    const std::uint64_t end = logon_end;
    // Each scenario line gives its number, its result, three counts and the from/to offsets, and
    // "done" ends the report. The result is cast to uint32 before printing, so e_notimpl prints as
    // 2147500033 and not as a negative number.
    read_child_report("scenario 1 " + std::to_string(static_cast<std::uint32_t>(logon_hr)) + " " + served + " 1000 " +
                          std::to_string(logon_end) + "\nscenario 2 0 9 1 1 " + std::to_string(end) + " " +
                          std::to_string(end) + "\nscenario 3 0 9 1 1 " + std::to_string(end) + " " +
                          std::to_string(end) + "\ndone\n",
                      f);
    return f;
}

// One row of the failure table: a name for the failure message, the facts, the expected exit code,
// and a fragment the rendered text must contain.
struct Case {
    const char* what;
    Facts facts;
    int exit_code;
    const char* says;
};

// Takes the facts by value and changes only the registration, leaving the rest of finished()'s run
// as it was.
Facts with(Facts f, Registration r) {
    f.registration = r;
    return f;
}
// Marks how the loading process ended. The 60 s timeout and `step` are the values the hang and
// crash messages print after "within" and "at:".
Facts ended(Facts f, ChildEnd e, std::uint32_t code, const char* step) {
    f.child = e;
    f.child_code = code;
    f.timeout_seconds = 60;
    f.last_step = step;
    return f;
}

TEST(DryRun, TellsEachKindOfFailureWithItsExitCode) {
    // HRESULTs are kept signed in Facts, so the unsigned constant is cast; the three cases that
    // use it differ only in the module's logon lines.
    constexpr std::int32_t e_notimpl = static_cast<std::int32_t>(0x80004001u);
    Facts not_created = finished(0, {});
    // The creation result is set after finished() has built the run, so this is the only fact that
    // differs from the working case.
    not_created.create_hr = static_cast<std::int32_t>(0x8007007Eu);
    const Case cases[] = {
        {"working", finished(0, {}), works, "ok      logon: the tile would be offered (18 fields)"},
        {"no registration", with(finished(0, {}), Registration::not_registered), not_registered,
         "FAILED  registered: the provider's class is not registered"},
        {"missing file", with(finished(0, {}), Registration::file_missing), cannot_load, "which does not exist"},
        {"not created", not_created, cannot_load, "FAILED  loadable: CoCreateInstance answered 0x8007007E"},
        {"crash", ended(finished(0, {}), ChildEnd::crashed, 0xC0000005u, "SetUsageScenario(1)"), crashed,
         "FAILED  loadable: the provider crashed (exception 0xC0000005) at: SetUsageScenario(1)"},
        {"hang", ended(finished(0, {}), ChildEnd::timed_out, 1, "CoCreateInstance"), crashed,
         "did not answer within 60 s (at: CoCreateInstance)"},
        {"no driver", finished(e_notimpl, {"Security driver is unavailable."}), no_driver,
         "FAILED  security driver: Security driver is unavailable."},
        {"policy", finished(e_notimpl, {"Machine policy: Disable single sign on."}), logon_declined,
         "FAILED  logon: not offered: Machine policy: Disable single sign on."},
        {"debug off", finished(e_notimpl, {}), logon_declined, "the module logs the reason only while Debug is on"},
    };
    // Each case is checked three ways: its exit code, its own fragment, and the closing "Exit code
    // N: " line that names the same code.
    for (const Case& c : cases) {
        const Report r = evaluate(c.facts);
        const std::string text = render_text(r);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find("Exit code " + std::to_string(c.exit_code) + ": "), std::string::npos) << c.what;
    }
}

TEST(DryRun, TellsTheEditionFromWhereTheModuleKeepsTheAccounts) {
    const struct {
        Facts facts;
        const char* says;
    } cases[] = {
        {finished(0, {"Load SSO data.", "No SSO data is available."}), "ok      edition: Software"},
        {finished(0, {"Reader is powered up.", "SSO data from e-tessera"}), "ok      token: present in the reader"},
        {finished(0, {"wait_until_smart_card_is_inserted()"}), "warning token: not read"},
        {finished(0, {}), "warning edition: not shown by the module's log"},
    };
    for (const auto& c : cases) {
        const std::string text = render_text(evaluate(c.facts));
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    // A provider ended while it waited for its token says why it hung.
    Facts waiting = finished(0, {"wait_until_smart_card_is_inserted()"});
    // A timeout on its own says only that the process hung. With the wait line in the logon range,
    // the text explains the hang as a token edition waiting for its token.
    waiting.child = ChildEnd::timed_out;
    waiting.timeout_seconds = 60;
    EXPECT_NE(render_text(evaluate(waiting)).find("a token edition waiting for its token"), std::string::npos);
}

// What the loading process's own questions (the driver's generation, the factors in force,
// the fingerprint framework) make of the report; only a framework the policy needs and that
// cannot be used changes the exit code.
TEST(DryRun, TellsTheGenerationAndTheFingerprintFramework) {
    constexpr std::int32_t e_notimpl = static_cast<std::int32_t>(0x80004001u);
    const struct {
        std::int32_t logon_hr;
        const char* logon_line;
        const char* child_says;
        std::initializer_list<const char*> says;
        std::initializer_list<const char*> not_says;
        // Defaults to works, so only the cases that change the exit code name one.
        int want = works;
    } cases[] = {
        {0, "Load SSO data.", "generation 5 0x0\nfactors 1 0\n",
         {"ok      driver generation: generation 5 (names the pre-boot user)",
          "ok      fingerprint framework: not needed by the policy"},
         {}},
        {0, "Load SSO data.", "generation 4 0x0\nfactors 1 1\nframework 0x0 ok\n",
         {"ok      driver generation: generation 4\n",
          "ok      fingerprint framework: bioapi100.dll loaded; its sensor module loaded, attached and detached"},
         {}},
        {0, "Load SSO data.", "generation 5 0x0\nfactors 0 1\nframework 0x7E load bioapi100.dll\n",
         {"FAILED  fingerprint framework: bioapi100.dll cannot be loaded with all its entry points (error 126)"}, {},
         no_framework},
        {0, "Load SSO data.", "generation 5 0x0\nfactors 1 1\nframework 0x00000104 BioAPI_ModuleAttach\n",
         {"FAILED  fingerprint framework: BioAPI_ModuleAttach answered 0x00000104"}, {}, no_framework},
        // dvxcheck's own query reaches no device while the provider reached its driver (the
        // test-only module with the driver inside): a warning, and the factors are not asked.
        {0, "Load SSO data.", "generation 0 0xFFFFFFFF\n",
         {"warning driver generation: cannot tell: dvxcheck's own query found no device of the security driver "
          "(0xFFFFFFFF); the provider reached one that dvxcheck's process does not see",
          "warning fingerprint framework: not checked: without the driver's answer"},
         {}},
        {0, "Load SSO data.", "generation 0 0x0000001F\n",
         {"warning driver generation: cannot tell: the driver's answer to the query was a failure (0x0000001F)"},
         {"does not see"}},
        {0, "Load SSO data.", "", {"warning driver generation: not asked (the loading process ended before)"},
         {"fingerprint framework"}},
        // Without a driver for the provider, neither is told.
        {e_notimpl, "Security driver is unavailable.", "generation 0 0xFFFFFFFF\n", {}, {"driver generation", "fingerprint"},
         no_driver},
    };
    for (const auto& c : cases) {
        Facts f = finished(c.logon_hr, {c.logon_line});
        // A second report is read into the same facts after finished()'s "done", adding the
        // generation, factors and framework lines. The empty string stands for a process that
        // ended before it was asked.
        read_child_report(c.child_says, f);
        const Report r = evaluate(f);
        const std::string text = render_text(r);
        // Of these lines, only a failing framework changes the exit code (no_framework); the
        // no-driver case gets its code from the logon result.
        EXPECT_EQ(r.exit_code, c.want) << text;
        for (const char* s : c.says) EXPECT_NE(text.find(s), std::string::npos) << c.child_says << "\n" << text;
        // `not_says` makes sure a check is left out altogether, for example the fingerprint check
        // when the loading process ended before it was asked.
        for (const char* s : c.not_says) EXPECT_EQ(text.find(s), std::string::npos) << c.child_says << "\n" << text;
    }
}

TEST(DryRun, TakesTheReasonOnlyFromTheLoadingProcessDuringTheCall) {
    constexpr std::int32_t e_notimpl = static_cast<std::int32_t>(0x80004001u);
    // With a declined logon and no module line in range, the reason could only come from another
    // line in the log.
    Facts f = finished(e_notimpl, {});
    // Another process (the real logon screen) says the driver is missing meanwhile.
    const std::string other = line(child + 1, "Security driver is unavailable.");
    // The other process's line goes in front, so the loading process's own lines move back by its
    // length.
    f.appended = other + f.appended;
    // Both ends of every range shift by the same amount, so the ranges still cover exactly the
    // child's lines. The driver line is both outside every range and from process 78, and the
    // verdict stays logon_declined rather than no_driver.
    for (ScenarioRun& s : f.scenarios) {
        s.log_from += other.size();
        s.log_to += other.size();
    }
    const Report r = evaluate(f);
    EXPECT_EQ(r.exit_code, logon_declined) << render_text(r);
}

// The logon screen creates only a provider in its list, not disabled there, not left out by the
// machine policy, registered in the machine's classes with a file it can load: each reason
// has its own FAILED line and exit code (the first one's), and the provider is then not loaded.
TEST(DryRun, LooksWhereTheLogonScreenLooksBeforeItCreatesTheProvider) {
    // Starts from a working run and applies one change; the generic lambda parameter takes each
    // case's own lambda.
    const auto listing = [](auto change) {
        Facts f = finished(0, {});
        change(f);
        return f;
    };
    const struct {
        const char* what;
        Facts facts;
        int exit_code;
        std::initializer_list<const char*> says;
    } cases[] = {
        {"listed, Disabled 0, another provider excluded",
         listing([](Facts& f) {
             // Type 4 is the one read as a number: the "Disabled as text" case shows type 1 only
             // warns, and the run still works.
             f.listing.disabled_set = true;
             f.listing.disabled_type = 4;
             // Per the expected texts, exclusion_policy_keys[0] is
             // HKLM\SOFTWARE\Policies\Microsoft\Windows\System and [1] is the
             // CurrentVersion\Policies\System key.
             f.listing.exclusions.push_back({exclusion_policy_keys[0], "{60B78E88-EAD8-445C-9CFD-0B87F74EA6CD}"});
         }),
         works,
         {"ok      listed: HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential "
          "Providers\\{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}\n",
          "ok      enabled: Disabled = 0\n",
          "ok      excluded providers: the machine policy ExcludedCredentialProviders does not name the provider\n",
          "ok      module type: i386 (machine type 0x014C)\n", "ok      logon: the tile would be offered"}},
        {"not in the list", listing([](Facts& f) { f.listing.listed = false; }), not_listed,
         {"FAILED  listed: no key HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential "
          "Providers\\{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}: the logon screen creates only the providers listed there",
          "Exit code 11: the provider is not in the logon screen's list of providers"}},
        {"Disabled 1",
         listing([](Facts& f) {
             f.listing.disabled_set = true;
             f.listing.disabled_type = 4;
             f.listing.disabled = 1;
         }),
         disabled, {"FAILED  enabled: Disabled = 1 under HKLM\\SOFTWARE\\", ": the logon screen skips the provider"}},
        {"Disabled as text",
         listing([](Facts& f) {
             f.listing.disabled_set = true;
             f.listing.disabled_type = 1;
         }),
         works, {"warning enabled: Disabled is not a 4-byte number (registry type 1)"}},
        {"excluded, in lower case among others",
         listing([](Facts& f) {
             // The provider's CLSID is matched in lower case, inside a comma-separated list with
             // blanks and a trailing blank.
             f.listing.exclusions.push_back(
                 {exclusion_policy_keys[0], "{60B78E88-EAD8-445C-9CFD-0B87F74EA6CD}, {5b1e7c42-3a9d-4f60-8e21-c7d40a9b6f13} "});
         }),
         excluded,
         {"FAILED  excluded providers: the machine policy ExcludedCredentialProviders "
          "(HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\System) names {5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}: the "
          "logon screen leaves the provider out",
          "Exit code 13: a machine policy leaves the provider out of the logon screen"}},
        {"disabled and excluded: both told, the first one's code",
         listing([](Facts& f) {
             f.listing.disabled_set = true;
             f.listing.disabled_type = 4;
             // A Disabled value other than 0 or 1 still counts as disabled.
             f.listing.disabled = 7;
             // Both failures are told, but the exit code is disabled, the first reason's.
             f.listing.exclusions.push_back({exclusion_policy_keys[1], "{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}"});
         }),
         disabled,
         {"FAILED  enabled: Disabled = 7",
          "FAILED  excluded providers: the machine policy ExcludedCredentialProviders "
          "(HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System) names "}},
        {"the policy in both places, naming the provider in neither",
         listing([](Facts& f) {
             // One hex digit short, so it must not match; the next line's trailing comma must not
             // make the list fail either.
             f.listing.exclusions.push_back({exclusion_policy_keys[0], "{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F1}"});
             f.listing.exclusions.push_back({exclusion_policy_keys[1], "{60B78E88-EAD8-445C-9CFD-0B87F74EA6CD},"});
         }),
         works, {"ok      excluded providers: the machine policy ExcludedCredentialProviders does not name the provider\n"}},
        {"not registered and not listed: both told",
         listing([](Facts& f) {
             // Two reasons at once. Per the expected texts both FAILED lines appear and
             // not_registered, the first reason, sets the code.
             f.registration = Registration::not_registered;
             f.listing.listed = false;
         }),
         not_registered,
         {"FAILED  registered: the provider's class is not registered (no InprocServer32 path under "
          "HKLM\\SOFTWARE\\Classes\\CLSID\\{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}",
          "FAILED  listed: no key "}},
        {"an x64 module",
         listing([](Facts& f) {
             // The header was read but does not fit, which turns into wrong_module and no load.
             f.module_type = ModuleType{true, false, "x64 (machine type 0x8664), not i386 (machine type 0x014C)"};
         }),
         wrong_module,
         {"FAILED  module type: x64 (machine type 0x8664), not i386 (machine type 0x014C): the logon screen cannot load it",
          "Exit code 14: the registered file is not a module the logon screen can load"}},
        {"a user's own registration is named, the machine's is checked",
         listing([](Facts& f) { f.user_module_path = "C:\\Users\\a\\x.dll"; }), works,
         {"warning registered: this user's own registration (HKCU\\Software\\Classes) names C:\\Users\\a\\x.dll: the "
          "logon screen does not see it",
          "ok      logon: the tile would be offered"}},
        {"64-bit Windows", listing([](Facts& f) { f.logon_screen_64bit = true; }), wrong_module,
         {"FAILED  windows: 64-bit Windows: its logon screen is a 64-bit process and cannot load the provider"}},
        {"the host build cannot load a Windows module",
         listing([](Facts& f) { f.not_loadable_here = "a Windows module: the host build loads only its own"; }),
         cannot_load, {"FAILED  loadable: a Windows module: the host build loads only its own"}},
    };
    for (const auto& c : cases) {
        const Report r = evaluate(c.facts);
        const std::string text = render_text(r);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << text;
        for (const char* s : c.says) EXPECT_NE(text.find(s), std::string::npos) << c.what << ": " << s << "\n" << text;
        // A provider the logon screen would not create is not reported as loaded or offered.
        EXPECT_EQ(logon_screen_creates(c.facts), c.exit_code == works || c.exit_code == cannot_load) << c.what;
        // Outside the working case no check may say the tile is offered, including the cannot_load
        // case that the logon screen would still create.
        if (c.exit_code != works) {
            EXPECT_EQ(text.find("ok      logon:"), std::string::npos) << c.what << "\n" << text;
        }
    }
}

// The registered file's machine type from its first bytes: a PE module's against i386, an ELF
// object's against the loading process's; damaged or foreign headers are told, never read past.
TEST(DryRun, ReadsTheModuleTypeWithinTheFilesBytes) {
    // Builds a header: "MZ" at 0, then pe_at little-endian at 0x3C, then "PE" and the two-byte
    // machine at pe_at + 4. Each write is skipped where the buffer is too short for it.
    const auto pe = [](std::uint16_t machine, std::uint32_t pe_at = 0x80, std::size_t size = 0x200) {
        std::vector<std::uint8_t> b(size, 0);
        if (size >= 2) b[0] = 'M', b[1] = 'Z';
        // With size 0x3E only bytes 0x3C and 0x3D of the offset are written, giving the "ends
        // inside its DOS header" case.
        for (std::size_t i = 0; i < 4 && 0x3C + i < size; ++i) b[0x3C + i] = static_cast<std::uint8_t>(pe_at >> (8 * i));
        // For pe_at 0x1FC, 0x1FC + 6 = 0x202 > 0x200, so no signature is written. The expected
        // text names offset 508 as not within the first 512 bytes.
        if (static_cast<std::size_t>(pe_at) + 6 <= size) {
            b[pe_at] = 'P', b[pe_at + 1] = 'E';
            b[pe_at + 4] = static_cast<std::uint8_t>(machine), b[pe_at + 5] = static_cast<std::uint8_t>(machine >> 8);
        }
        return b;
    };
    std::vector<std::uint8_t> no_signature = pe(0x014C);
    // Offset 0x81 is the "E" of the "PE" at the default 0x80, so only the signature is damaged.
    no_signature[0x81] = 'X';
    const struct {
        const char* what;
        std::vector<std::uint8_t> head;
        bool fits;
        const char* says;
    } cases[] = {
        {"i386", pe(0x014C), true, "i386 (machine type 0x014C)"},
        {"x64", pe(0x8664), false, "x64 (machine type 0x8664), not i386 (machine type 0x014C)"},
        {"ARM64", pe(0xAA64), false, "ARM64 (machine type 0xAA64), not i386"},
        {"empty", {}, false, "not a Windows module (no \"MZ\" header)"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, false, "not a Windows module (no \"MZ\" header)"},
        {"cut in the DOS header", pe(0x014C, 0x80, 0x3E), false, "the file ends inside its DOS header"},
        {"PE header past the end", pe(0x014C, 0x1FC), false, "said to be at offset 508, is not within the first 512 bytes"},
        {"PE offset at the top of its range", pe(0x014C, 0xFFFFFFFFu), false, "said to be at offset 4294967295"},
        {"no PE signature", no_signature, false, "no \"PE\" signature"},
    };
    for (const auto& c : cases) {
        // `read` is expected even for empty or foreign bytes: it holds whenever the bytes were
        // examined, and `fits` carries the verdict.
        const ModuleType t = pe_module_type(c.head, pe_machine_i386);
        EXPECT_TRUE(t.read) << c.what;
        EXPECT_EQ(t.fits, c.fits) << c.what << ": " << t.text;
        EXPECT_NE(t.text.find(c.says), std::string::npos) << c.what << ": " << t.text;
    }
    std::vector<std::uint8_t> elf(64, 0);
    // Per the ELF format: bytes 4 and 5 say 64-bit and little-endian, and e_machine is the two
    // bytes at offset 18, here 62.
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[4] = 2, elf[5] = 1, elf[18] = 62;
    EXPECT_EQ(elf_machine(elf), 62);
    EXPECT_TRUE(elf_module_type(elf, 62).fits);
    EXPECT_EQ(elf_module_type(elf, 183).text, "x86-64 (ELF machine 62), not AArch64 (ELF machine 183)");
    // Cut after byte 18, the two-byte machine field is incomplete, so elf_machine gives 0.
    EXPECT_EQ(elf_machine(std::vector<std::uint8_t>(elf.begin(), elf.begin() + 19)), 0);
    // A PE header is not an ELF object and never fits, whatever machine the loading process has.
    EXPECT_FALSE(elf_module_type(pe(0x014C), 62).fits);
}

TEST(DryRun, JsonKeepsTheVerdictAndEscapesTheLogsText) {
    Report r;
    r.exit_code = logon_declined;
    // The reason holds a quote, a backslash, CR, tab and the single byte 0xE9, as a log line can.
    r.checks.push_back(Check{"logon", Level::failed, "not offered: \"a\\b\"\r\t\xE9"});
    const std::string json = render_json(r);
    // logon_declined prints as 9 in the JSON.
    EXPECT_NE(json.find("\"exit_code\": 9"), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\": \"FAILED\""), std::string::npos) << json;
    EXPECT_NE(json.find(R"("reason": "not offered: \"a\\b\"\u000D\u0009\u00E9")"), std::string::npos) << json;
}

// The log's access list: a group of standard users that may write, append, delete or change the
// list is a warning (the logon itself still works); SYSTEM and Administrators alone are fine.
TEST(DryRun, WarnsWhenStandardUsersMayChangeTheLog) {
    // Raw access masks as the list carries them. Per the cases, even the single append bit lets a
    // standard group change the log.
    constexpr std::uint32_t full = 0x1F01FF, read_execute = 0x1200A9, modify = 0x1301BF, append = 0x4;
    // SYSTEM and Administrators with full access: on their own they give the "ok" verdict.
    const AccessEntry system{true, full, "S-1-5-18"}, admins{true, full, "S-1-5-32-544"};
    const struct {
        // Per the cases: whether the list was read, the reason when it was not, whether the file
        // has no list at all (which names every standard group), and the entries. A false entry
        // placed before a true one for the same SID keeps the verdict "ok".
        LogAccess access;
        const char* says;
    } cases[] = {
        {{true, "", false, {system, admins}}, "ok      log file access: no standard user may change c:\\RirudEzu.txt"},
        {{true, "", false, {system, admins, {true, read_execute, "S-1-5-32-545"}}}, "ok      log file access: no"},
        {{true, "", false, {system, admins, {true, modify, "S-1-5-11"}}},
         "warning log file access: c:\\RirudEzu.txt may be changed by Authenticated Users: anyone signed in"},
        {{true, "", false, {{true, append, "S-1-5-32-545"}, {true, 0x40000000, "S-1-5-4"}}},
         "may be changed by Users, INTERACTIVE:"},
        {{true, "", false, {{false, full, "S-1-1-0"}, {true, full, "S-1-1-0"}}}, "ok      log file access: no"},
        {{true, "", true, {}},
         "may be changed by Everyone, Authenticated Users, Users, INTERACTIVE:"},  // no access list at all
        {{false, "the host build's simulated machine keeps no access lists", false, {}},
         "warning log file access: not checked: the host build's"},
    };
    for (const auto& c : cases) {
        Facts f = finished(0, {});
        f.log_access = c.access;
        const Report r = evaluate(f);
        const std::string text = render_text(r);
        // Access findings only warn: the exit code stays works in every row.
        EXPECT_EQ(works, r.exit_code) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.says << "\n" << text;
    }
}

}  // namespace
}  // namespace dvxcheck::dryrun
