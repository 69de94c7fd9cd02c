// Expirex's run report: after a real run its counts are what the run
// deleted and kept; a refused run says why; a report that cannot be written
// leaves the one before it whole and changes nothing of the run.
#include "support/sandbox_host.h"
#include "ticket_store.h"
#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <map>
#include <sstream>

namespace {

// Whether the log directory holds no report's temporary file.
bool NoTemporaryFile(const SandboxHost& host) {
    // A ".tmp" entry in the log directory is what a report write left behind; the failure cases
    // below inject MoveFileExA and FlushFileBuffers errors, and this check shows no such file
    // survives them.
    for (const auto& entry : std::filesystem::directory_iterator(host.HostPath("C:\\Suite\\log")))
        if (entry.path().extension() == ".tmp") return false;
    return true;
}

const std::string expirex = HOSTCARE_EXPIREX_PATH;
const std::string authDir = "C:\\Oak\\var\\common\\pine_ticket\\auth";
const std::string masterDir = "C:\\Oak\\var\\common\\pine_ticket\\master";
const std::string report = "C:\\Suite\\log\\ExpirexRun.ini";

// std::getline keeps the "\r" of each CRLF line, so the header is expected as "[RUN]\r" and later
// lines drop it before being split at the first '='. A line without '=' gets itself as both key
// and value, since npos + 1 wraps to 0; a repeated key keeps its last value.
std::map<std::string, std::string> ReadReport(const SandboxHost& host) {
    std::map<std::string, std::string> values;
    std::istringstream in(host.ReadFile(report));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[RUN]\r");
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t equals = line.find('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

class RunReportTest : public ::testing::Test {
protected:
    // Tickets ten days old are past KeepingLimit=2, and "young" is not. The schedule names K-REF
    // while the ticket key is k-ref, and the expected counts still treat "referenced" as kept, so
    // the match ignores case. "unreadable" is plain text, not a sealed ticket.
    void SetUp() override {
        host.WriteSuiteRegistry();
        host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=2\r\n");
        host.MakeDirectory(authDir);
        host.MakeDirectory(masterDir);
        time_t old = time(nullptr) - 10 * 86400;
        for (const char* name : {"old-a", "old-b", "old-c"}) Auth(name, {{"key", std::string("k-") + name}}, old);
        Auth("referenced", {{"key", "k-ref"}}, old);
        Auth("no-key", {{"user", "u"}}, old);
        Auth("young", {{"key", "k-young"}}, time(nullptr));
        host.WriteFile(authDir + "\\unreadable", "not a sealed ticket");
        SetCreationTime(host, authDir + "\\unreadable", old);
        host.WriteFile(masterDir + "\\master-old", "12345");
        SetCreationTime(host, masterDir + "\\master-old", old);
        host.WriteFile(masterDir + "\\master-young", "master");
        host.WriteFile("C:\\Suite\\Master\\LPQ\\Schedule.csv", std::string(22, ',') + sealing::ScheduleField("K-REF") + "\r\n");
    }
    void Auth(const std::string& name, const PropertyList& properties, time_t created) {
        WriteSealedTicket(host, authDir + "\\" + name, TicketDocument(properties));
        SetCreationTime(host, authDir + "\\" + name, created);
    }
    uint64_t SizeOf(const std::string& path) const { return host.ReadFile(path).size(); }

    SandboxHost host;
};

TEST_F(RunReportTest, CountsAreWhatTheRunDeletedAndKept) {
    // Sizes are taken before the run, because the deleted files are gone afterwards; BytesFreed
    // must equal master-old's 5 bytes plus the three old auth tickets.
    uint64_t bytes = SizeOf(masterDir + "\\master-old");
    for (const char* name : {"old-a", "old-b", "old-c"}) bytes += SizeOf(authDir + "\\" + name);
    ProgramRun run = RunProgram(expirex, {});
    ASSERT_EQ(run.exitStatus, 0);
    auto values = ReadReport(host);
    EXPECT_EQ(values["Program"], "Expirex");
    EXPECT_EQ(values["Outcome"], "completed");
    EXPECT_EQ(values["ExitCode"], "0");
    EXPECT_EQ(values["KeepingLimit"], "2");
    // ToDelete 4 is old-a, old-b, old-c and master-old; KeptYoung 2 is "young" and master-young.
    EXPECT_EQ(values["ToDelete"], "4");
    EXPECT_EQ(values["Deleted"], "4");
    EXPECT_EQ(values["NotDeleted"], "0");
    EXPECT_EQ(values["KeptYoung"], "2");
    EXPECT_EQ(values["KeptReferenced"], "1");
    EXPECT_EQ(values["KeptNoKey"], "1");
    EXPECT_EQ(values["KeptUnreadable"], "1");
    EXPECT_EQ(values["BytesFreed"], std::to_string(bytes));
    EXPECT_EQ(values["WebTier"], "not asked to stop (Tomcat 0)");
    // Began and Ended are compared as strings, which keeps time order only for a fixed-width stamp
    // that puts its largest unit first.
    EXPECT_EQ(values["Began"].size(), 19u);
    EXPECT_LE(values["Began"], values["Ended"]);
    // What is left is exactly what the report says was kept.
    for (const char* name : {"old-a", "old-b", "old-c"}) EXPECT_FALSE(host.Exists(authDir + "\\" + name));
    EXPECT_FALSE(host.Exists(masterDir + "\\master-old"));
    for (const char* name : {"referenced", "no-key", "young", "unreadable"}) EXPECT_TRUE(host.Exists(authDir + "\\" + name));
    EXPECT_TRUE(host.Exists(masterDir + "\\master-young"));
    EXPECT_TRUE(NoTemporaryFile(host));
}

TEST_F(RunReportTest, ARefusedRunSaysWhy) {
    // INSTALLDIR points at a directory that does not exist, so the run is refused before any
    // sweep.
    host.WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=\"C:\\\\Nowhere\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 255);
    auto values = ReadReport(host);
    EXPECT_EQ(values["Outcome"], "refused");
    // The report records the program's result as -1, while the process exit status seen here is
    // 255, its low byte.
    EXPECT_EQ(values["ExitCode"], "-1");
    EXPECT_EQ(values["Reason"], "Expirex.ini or the installation directory cannot be read (message 14 or 15)");
    EXPECT_EQ(values["Swept"], "0");
    EXPECT_TRUE(host.Exists(authDir + "\\old-a"));
}

TEST_F(RunReportTest, AReportThatCannotBeWrittenLeavesTheLastOneAndTheRunAlone) {
    // This earlier report must come through each failing run byte for byte.
    host.WriteFile(report, "[RUN]\r\nOutcome=completed\r\nDeleted=7\r\n");
    // Access denied is tried again (another run replacing the report); five
    // refusals in a row give up.
    for (const char* failure : {"MoveFileExA:1:32", "FlushFileBuffers:1:112",
                                "MoveFileExA:1:5,MoveFileExA:2:5,MoveFileExA:3:5,MoveFileExA:4:5,MoveFileExA:5:5"}) {
        SCOPED_TRACE(failure);
        ProgramRun run = RunProgram(expirex, {}, {std::string("HOSTCARE_SANDBOX_FAIL=") + failure});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(host.ReadFile(report), "[RUN]\r\nOutcome=completed\r\nDeleted=7\r\n");
        EXPECT_TRUE(NoTemporaryFile(host));
        auto log = host.LogTexts();
        ASSERT_GE(log.size(), 2u);
        // The report message comes after the ended message, so writing the report is the run's
        // last step and its failure cannot change the sweep.
        EXPECT_EQ(log[log.size() - 2], "The ticket deletion ended. ");
        EXPECT_EQ(log.back().rfind("The run report ExpirexRun.ini was not able to be written.[0x", 0), 0u);
    }
    // The runs still swept: the failed report writes did not stop deletion.
    EXPECT_FALSE(host.Exists(authDir + "\\old-a"));
}

// Another run replacing the report at the same moment: the refusal passes
// and this run's report is written.
TEST_F(RunReportTest, AReplacementRefusedForAMomentIsTriedAgain) {
    // Two access-denied refusals are fewer than the five that make the run give up, so the third
    // move succeeds and no report message is logged.
    ProgramRun run = RunProgram(expirex, {}, {"HOSTCARE_SANDBOX_FAIL=MoveFileExA:1:5,MoveFileExA:2:5"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadReport(host)["Outcome"], "completed");
    EXPECT_TRUE(NoTemporaryFile(host));
    for (const std::string& text : host.LogTexts()) EXPECT_EQ(text.find("run report"), std::string::npos) << text;
}

// A dry run changes no file: it leaves no report.
TEST_F(RunReportTest, ADryRunWritesNoReport) {
    // A dry run reaches no report write, so no report file exists afterwards.
    EXPECT_EQ(RunProgram(expirex, {"/whatif"}).exitStatus, 0);
    EXPECT_FALSE(host.Exists(report));
}

}  // namespace
