// "hostcare /last": the last night's report told in plain English, with the
// exit code that monitoring reads: 0 completed cleanly, 1 failed, 2
// completed with a warning, 3 no report.
#include "maintenance/messages.h"
#include "night_host.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Whether the log directory holds no report's temporary file.
bool NoTemporaryFile(const SandboxHost& host) {
    // The sandbox path of the log directory is listed directly, and any entry whose extension is
    // .tmp makes the check false, whatever its name, so a report write that gave up part way shows
    // here.
    for (const auto& entry : std::filesystem::directory_iterator(host.HostPath("C:\\Suite\\log")))
        if (entry.path().extension() == ".tmp") return false;
    return true;
}

// The binary comes from a build definition, and every test in this file runs it as a separate
// process through RunProgram.
const std::string hostcare = HOSTCARE_HOSTCARE_PATH;
const std::string nightReport = "C:\\Suite\\log\\HostcareNight.ini";

// A host whose night runs the real Expirex over an empty ticket store.
void WithRealExpirex(NightHost& host, const std::string& settings = "[TICKET_CLEANUP]\r\nAuthReference=0\r\n") {
    // Expirex.exe is linked to the built expirex, so the night runs the real tool; the two
    // directories are created empty so it works on a store with no ticket in it.
    host.LinkExpirex();
    // An empty settings string leaves Expirex.ini unwritten, which is what the refused case passes
    // to make the real Expirex refuse to run.
    if (!settings.empty()) host.WriteFile("C:\\Suite\\Expirex.ini", settings);
    host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\auth");
    host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\master");
}

TEST(LastNightTest, TellsTheOutcomeInPlainEnglishWithItsExitCode) {
    struct Case {
        const char* name;
        void (*arrange)(NightHost&);
        // nightExit is the plain run's status: 255 is the low byte of -1 for a failed night.
        // lastExit is the status of the /last run that reads the report afterwards.
        int nightExit, lastExit;
        std::vector<std::string> says;  // texts the output holds
    } cases[] = {
        {"a completed night", [](NightHost& host) { WithRealExpirex(host); }, 0, 0,
         {"Last night: completed.\n", "done: resume the job schedules (JobResume)",
          "not checked (DRIVE SEARCH is not 1): check the drives' free space",
          "Expirex: completed (", "deleted 0 tickets, 0 bytes freed",
          "The web tier: not asked to stop (Tomcat 0).", "The service restart ended.",
          "Result: the night completed cleanly."}},
        {"a failed night",
         [](NightHost& host) {
             WithRealExpirex(host);
             // JobPause exiting with 1 fails the night at its first child step, so /last must call
             // every later step not reached.
             host.WriteChild("C:\\Suite\\JobPause.exe", "JobPause", 1);
         },
         255, 1,
         {"Last night: FAILED at the step \"pause the job schedules (JobPause)\" (event location 45).",
          "FAILED: pause the job schedules (JobPause)", "not reached: run the stop command",
          "Expirex: not reached", "A job schedule is running. Adjust the start time.",
          "Result: the night failed"}},
        {"a night after the pause failed",
         [](NightHost& host) {
             WithRealExpirex(host);
             // Here JobPause succeeds and the stop command exits with 3, so the output must show
             // JobResume ran on the way out of the failed night.
             host.WriteChild("C:\\Suite\\bin\\SuiteStop.exe", "stop", 3);
         },
         255, 1,
         {"FAILED at the step \"run the stop command\" (event location 99)",
          "resumed on the way out: resume the job schedules (JobResume)"}},
        {"a night whose Expirex was refused", [](NightHost& host) { WithRealExpirex(host, ""); }, 0, 2,
         {"Last night: completed.\n",
          "Expirex: REFUSED to run (exit code -1): Expirex.ini or the installation directory cannot be read "
          "(message 14 or 15). No ticket was deleted.",
          "The ticket cleanup (Expirex) failed; the code is its exit code.",
          "Result: the night completed with a warning"}},
        {"a night whose Expirex could not read a schedule file",
         [](NightHost& host) {
             WithRealExpirex(host);
             // A directory at the schedule file's path makes that file unreadable while Expirex
             // still completes, which /last reports as a warning, exit 2.
             host.MakeDirectory("C:\\Suite\\Master\\LPQ\\Schedule.csv");
         },
         0, 2,
         {"Expirex: completed (",
          "WARNING: no auth ticket was deleted: the job schedules' ticket references could not all be read.",
          "Result: the night completed with a warning"}},
        {"a night whose Expirex left no report", [](NightHost&) {}, 0, 2,
         {"Expirex: exit code 0, but it wrote no run report this night (ExpirexRun.ini in the log directory)",
          "Result: the night completed with a warning"}},
        {"a night whose Expirex could not start",
         [](NightHost& host) { host.Remove("C:\\Suite\\Expirex.exe"); }, 0, 2,
         {"Expirex: NOT STARTED (The program cannot be started.); no ticket was deleted.",
          "The ticket cleanup tool (Expirex) could not be started. -- The program cannot be started."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.arrange(host);
        // A report of an earlier run is not taken for this night's.
        host.WriteFile("C:\\Suite\\log\\ExpirexRun.ini", "[RUN]\r\nBegan=2001/01/01 00:00:00\r\nOutcome=completed\r\n");
        // The plain run comes first; the report and status records it leaves are what the /last
        // run below reads.
        ProgramRun night = RunProgram(hostcare, {});
        EXPECT_EQ(night.exitStatus, c.nightExit) << night.standardError;
        // The report and status records are captured between the two runs so the end of the loop
        // can show that /last left both unchanged.
        const std::string report = host.ReadFile(nightReport);
        const auto records = host.StatusRecords();
        ProgramRun last = RunProgram(hostcare, {"/last"});
        EXPECT_EQ(last.exitStatus, c.lastExit) << last.standardOutput;
        // Each expected text only has to appear somewhere in the output; neither their order nor
        // the rest of the output is checked.
        for (const std::string& text : c.says) EXPECT_NE(last.standardOutput.find(text), std::string::npos) << text << "\n" << last.standardOutput;
        EXPECT_EQ(last.standardError, "");
        // Reading changes nothing.
        EXPECT_EQ(host.ReadFile(nightReport), report);
        EXPECT_EQ(host.StatusRecords(), records);
    }
}

TEST(LastNightTest, WithoutAReportSaysSoAndEndsWithThree) {
    NightHost host;
    ProgramRun last = RunProgram(hostcare, {"/last"});
    EXPECT_EQ(last.exitStatus, 3);
    // rfind with position 0 returns 0 only when the output begins with the text, so this checks
    // the first line, not just a match somewhere.
    EXPECT_EQ(last.standardOutput.rfind("No night report: C:\\Suite\\log\\HostcareNight.ini does not exist.", 0), 0u);
    // Night() reads night.txt; empty means /last started no child program.
    EXPECT_TRUE(host.Night().empty());
    EXPECT_TRUE(host.StatusRecords().empty());
}

// A report that cannot be written leaves the last one whole, says so in a
// status record, and changes nothing of the night's outcome.
TEST(LastNightTest, ANightReportThatCannotBeWrittenLeavesTheLastOne) {
    NightHost host;
    // A previous report is planted first so the test can see it survive byte for byte after the
    // night's own write fails.
    host.WriteFile(nightReport, "[NIGHT]\r\nResult=completed\r\n");
    // MoveFileExA is listed five times in the fail list, with numbers 1 to 5 and the same code 5
    // that the status record below then carries.
    ProgramRun night = RunProgram(hostcare, {}, {"HOSTCARE_SANDBOX_FAIL=MoveFileExA:1:5,MoveFileExA:2:5,MoveFileExA:3:5,MoveFileExA:4:5,MoveFileExA:5:5"});
    // The failed report write must not change the night's own outcome: a clean night still exits
    // with 0.
    EXPECT_EQ(night.exitStatus, 0);
    EXPECT_EQ(host.ReadFile(nightReport), "[NIGHT]\r\nResult=completed\r\n");
    EXPECT_TRUE(NoTemporaryFile(host));
    auto records = host.StatusRecords();
    ASSERT_FALSE(records.empty());
    // StatusRecord's operator== ignores the stamp, so only the message, the code 0x00000005 and
    // the detail text are compared.
    EXPECT_EQ(records.back(), Record(hostcareText(TEXT_OTHER_ERROR), 5, "HostcareNight.ini write error"));
}

}  // namespace
