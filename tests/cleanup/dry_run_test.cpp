// A dry run ("/whatif") decides every ticket as the run after it does,
// deletes nothing and writes nothing to the event log.
#include "support/sandbox_host.h"
#include "ticket_store.h"
#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

// The program under test, given by a build definition.
const std::string expirex = HOSTCARE_EXPIREX_PATH;
const std::string authDir = "C:\\Oak\\var\\common\\pine_ticket\\auth";
const std::string masterDir = "C:\\Oak\\var\\common\\pine_ticket\\master";

// Every test gets a store with KeepingLimit=2: tickets made ten days back are old enough to
// delete, and tickets made now are not.
class DryRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.WriteSuiteRegistry();
        host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=2\r\n");
        host.MakeDirectory(authDir);
        host.MakeDirectory(masterDir);
        time_t old = time(nullptr) - 10 * 86400;
        // The key property is found under "key" or "Key".
        Auth("old-a", {{"key", "k-old-a"}}, old);
        Auth("old-b", {{"Key", "K-OLD-B"}}, old);
        // The schedule written below names this key in upper case (K-REFERENCED) while the ticket
        // holds k-Referenced. The expected "kept: referenced" verdict shows that the match ignores
        // case.
        Auth("referenced", {{"key", "k-Referenced"}}, old);
        Auth("no-key", {{"user", "u"}}, old);
        Auth("young", {{"key", "k-young"}}, time(nullptr));
        // Plain text, not a sealed ticket: it is old enough to delete, but the expected verdict
        // keeps it as unreadable with an error code.
        host.WriteFile(authDir + "\\unreadable", "not a sealed ticket");
        SetCreationTime(host, authDir + "\\unreadable", old);
        Master("master-old", old);
        Master("master-young", time(nullptr));
        // Twenty-two commas put the sealed key in the record's twenty-third field (index 22).
        host.WriteFile("C:\\Suite\\Master\\LPQ\\Schedule.csv",
                       std::string(22, ',') + sealing::ScheduleField("K-REFERENCED") + "\r\n");
    }

    // The creation time is set after the file is written, backdating the ticket to the given
    // moment.
    void Auth(const std::string& name, const PropertyList& properties, time_t created) {
        WriteSealedTicket(host, authDir + "\\" + name, TicketDocument(properties));
        SetCreationTime(host, authDir + "\\" + name, created);
    }
    // Master tickets hold plain text; their expected verdicts turn on age alone.
    void Master(const std::string& name, time_t created) {
        host.WriteFile(masterDir + "\\" + name, "master");
        SetCreationTime(host, masterDir + "\\" + name, created);
    }

    // Every file of both directories with its bytes.
    std::map<std::string, std::string> Store() const {
        // Only the fixed names are looked up, and a missing file is left out of the map. Comparing
        // two snapshots therefore catches both deletions and changed bytes.
        std::map<std::string, std::string> files;
        for (const char* name : {"old-a", "old-b", "referenced", "no-key", "young", "unreadable"})
            if (host.Exists(authDir + "\\" + name)) files[std::string("auth\\") + name] = host.ReadFile(authDir + "\\" + name);
        for (const char* name : {"master-old", "master-young"})
            if (host.Exists(masterDir + "\\" + name)) files[std::string("master\\") + name] = host.ReadFile(masterDir + "\\" + name);
        return files;
    }

    SandboxHost host;
};

// name -> verdict, and the summary counts, from a dry run's output.
struct DryRunOutput {
    std::map<std::string, std::string> verdicts;
    std::map<std::string, std::string> summary;
};

// Lines are split on tabs. A three-field line that starts with "summary" gives a count. A
// four-field line gives a verdict: the last path component of field 0 plus field 1 becomes the key
// (…\auth with old-a gives "auth\old-a"), field 2 is skipped and field 3 is the verdict. If field
// 0 has no backslash, rfind returns npos, npos+1 is 0, and the whole field is kept. Lines of any
// other shape are ignored.
DryRunOutput Parse(const std::string& output) {
    DryRunOutput parsed;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() == 3 && fields[0] == "summary") parsed.summary[fields[1]] = fields[2];
        if (fields.size() == 4) {
            std::string dir = fields[0].substr(fields[0].rfind('\\') + 1);
            parsed.verdicts[dir + "\\" + fields[1]] = fields[3];
        }
    }
    return parsed;
}

TEST_F(DryRunTest, VerdictsMatchWhatTheRunAfterItDeletes) {
    const auto before = Store();
    // "/WhatIf" in mixed case, while the other tests pass "/whatif": the option is matched without
    // regard to case.
    ProgramRun dry = RunProgram(expirex, {"/WhatIf"});
    EXPECT_EQ(dry.exitStatus, 0);
    EXPECT_EQ(Store(), before);  // byte for byte
    // No log file is created, not even an empty one.
    EXPECT_FALSE(host.Exists("C:\\Suite\\log\\Expirex.log"));
    // The entries a run would log come on standard error instead.
    EXPECT_NE(dry.standardError.find("The ticket deletion begins."), std::string::npos);
    EXPECT_NE(dry.standardError.find("The auth ticket was not able to be acquired."), std::string::npos);

    DryRunOutput out = Parse(dry.standardOutput);
    EXPECT_EQ(out.verdicts, (std::map<std::string, std::string>{
                                {"auth\\old-a", "would delete"},
                                {"auth\\old-b", "would delete"},
                                {"auth\\referenced", "kept: referenced"},
                                {"auth\\no-key", "kept: no key"},
                                {"auth\\young", "kept: young"},
                                {"auth\\unreadable", "kept: unreadable 0x0000020d"},
                                {"master\\master-old", "would delete"},
                                {"master\\master-young", "kept: young"},
                            }));
    // Three deletions: old-a, old-b and master-old. Two kept as young: young and master-young.
    EXPECT_EQ(out.summary["would delete"], "3");
    EXPECT_EQ(out.summary["kept: young"], "2");
    EXPECT_EQ(out.summary["gone"], "0");

    // A real run on the same store. Each file must be gone exactly when the dry run said "would
    // delete", and must remain for every "kept" verdict.
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 0);
    auto after = Store();
    for (const auto& [name, verdict] : out.verdicts)
        EXPECT_EQ(after.count(name) == 0, verdict == "would delete") << name;
}

TEST_F(DryRunTest, TheOptionAfterWhatIfSteersTheRunButChangesNoService) {
    const std::string table = "OakTomcatService running auto\nOakWebService2 running auto\n";
    // The sandbox's service table shows both services running. It is read back byte for byte after
    // each case, so any start or stop would show.
    std::ofstream(host.root() + "/services.txt") << table;
    struct Case {
        std::vector<std::string> arguments;
        std::string masterYoung;  // the young master ticket's verdict
    } cases[] = {
        // "/install": no age limit (KeepingLimit 4, but initial-run mode needs 2500 entries).
        {{"/whatif", "/install"}, ""},
        {{"/whatif", "/tomcat"}, "kept: young"},
        {{"/whatif", "/bogus"}, "kept: young"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const auto before = Store();
        ProgramRun dry = RunProgram(expirex, c.arguments);
        EXPECT_EQ(dry.exitStatus, 0);
        EXPECT_EQ(Store(), before);
        DryRunOutput out = Parse(dry.standardOutput);
        // With /install, neither directory reaches 2500 entries. No entry is judged, and the
        // reason appears on standard error.
        if (c.masterYoung.empty()) {
            EXPECT_TRUE(out.verdicts.empty());
            EXPECT_NE(dry.standardError.find("doesn't delete it for less than 2500"), std::string::npos);
        } else {
            EXPECT_EQ(out.verdicts["master\\master-young"], c.masterYoung);
        }
        // The web tier is only looked at.
        EXPECT_EQ(dry.standardOutput.find("services\tOakTomcatService\trunning") != std::string::npos,
                  c.arguments[1] == "/tomcat");
        std::ifstream in(host.root() + "/services.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), table);
    }
}

}  // namespace

namespace {

// The "setting" line of a key from a dry run's output, without its prefix.
std::string SettingLine(const std::string& output, const std::string& key) {
    std::string prefix = "setting\t" + key + "\t";
    size_t at = output.find(prefix);
    if (at == std::string::npos) return "";
    at += prefix.size();
    // If the line is the last one and has no newline, find returns npos, and substr's oversized
    // count then takes the rest of the output.
    return output.substr(at, output.find('\n', at) - at);
}

// A dry run shows the settings in force before the entries: every ignored
// value is marked, so that "no age limit" never comes without a word of why.
TEST(DryRunSettingsTest, ShowsEachKeyReadAndUsedWithIgnoredValuesMarked) {
    // The line reads: what was read, the value used, and why. For example, KeepingLimit=400 with
    // /install reads "400", ignores it as outside 0-99, and ends up at 4 because /install sets it.
    // "0000000001" shows as read only in its nine kept characters.
    struct Case {
        std::string settings;
        std::vector<std::string> arguments;
        std::string key, line;
    } cases[] = {
        {"KeepingLimit=400", {}, "KeepingLimit", "read \"400\"\tused 0\tIGNORED: 400 is outside 0-99, the value before it stands"},
        {"KeepingLimit=-1", {}, "KeepingLimit", "read \"-1\"\tused 0\tIGNORED: -1 is outside 0-99, the value before it stands"},
        {"KeepingLimit=abc", {}, "KeepingLimit", "read \"abc\"\tused 0\tIGNORED: \"abc\" is not a number, read as 0"},
        {"KeepingLimit=", {}, "KeepingLimit", "read \"\"\tused 0\tIGNORED: empty, the value before it stands"},
        {"KeepingLimit=7", {}, "KeepingLimit", "read \"7\"\tused 7\tas read"},
        {"", {}, "KeepingLimit", "missing\tused 0\tmissing: taken as 0"},
        {"", {}, "WatchTime", "missing\tused 10\tmissing: taken as 10"},
        {"InitializeCnt=", {}, "InitializeCnt", "read \"\"\tused 2500\tIGNORED: empty, the value before it stands"},
        {"WatchTime=0000000001", {}, "WatchTime", "read \"000000000\"\tused 0\tas read"},
        {"Initialize=1\r\nTomcat=1", {}, "Tomcat", "read \"1\"\tused 0\tas read; Initialize 1 sets 0"},
        {"Tomcat=0", {"/tomcat"}, "Tomcat", "read \"0\"\tused 1\tas read; /tomcat sets 1"},
        {"KeepingLimit=400", {"/install"}, "KeepingLimit", "read \"400\"\tused 4\tIGNORED: 400 is outside 0-99, the value before it stands; /install sets 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        SandboxHost host;
        host.WriteSuiteRegistry();
        MakeEmptyTicketStore(host);
        // An empty settings string leaves the section with only a blank line, which is how the
        // "missing" cases arise.
        host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\n" + c.settings + "\r\n");
        std::vector<std::string> arguments = {"/whatif"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun dry = RunProgram(expirex, arguments);
        EXPECT_EQ(dry.exitStatus, 0);
        EXPECT_EQ(SettingLine(dry.standardOutput, c.key), c.line);
    }
}

TEST(DryRunSettingsTest, ShowsTheCutoffTheRefusalAndAnUnsweptDirectoryOnStandardOutput) {
    SandboxHost host;
    host.WriteSuiteRegistry();
    MakeEmptyTicketStore(host);
    host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=0\r\n");
    EXPECT_NE(RunProgram(expirex, {"/whatif"}).standardOutput.find("cutoff\tnone\tKeepingLimit 0: no age limit"),
              std::string::npos);

    host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=3\r\n");
    // With KeepingLimit=3, the cutoff shown is local midnight of the day three days back. strftime
    // prints that day with the time fixed at 00:00:00.
    time_t now = time(nullptr), midnight3 = now - 3 * 86400;
    struct tm local = *localtime(&midnight3);
    char expected[64];
    strftime(expected, sizeof expected, "cutoff\t%Y/%m/%d 00:00:00\tkept: tickets created at or after", &local);
    std::string output = RunProgram(expirex, {"/whatif"}).standardOutput;
    // Unless midnight passed between the two looks at the clock.
    if (time(nullptr) / 86400 == now / 86400) {
        EXPECT_NE(output.find(expected), std::string::npos) << output;
    }

    // The empty store has 0 entries per directory, so an initial run with InitializeCnt 2500
    // leaves both directories unswept.
    ProgramRun initial = RunProgram(expirex, {"/whatif", "/install"});
    EXPECT_NE(initial.standardOutput.find("unswept\tC:\\Oak\\var\\common\\pine_ticket\\auth\t0 entries, fewer than "
                                          "InitializeCnt 2500: an initial run leaves the directory alone"),
              std::string::npos);
    EXPECT_NE(initial.standardOutput.find("unswept\tC:\\Oak\\var\\common\\pine_ticket\\master\t0 entries"),
              std::string::npos);

    // An empty settings file and an empty registry leave no installation directory to find.
    host.WriteFile("C:\\Suite\\Expirex.ini", "");
    host.WriteRegistry("");
    ProgramRun refused = RunProgram(expirex, {"/whatif"});
    EXPECT_EQ(refused.exitStatus, 255);
    // rfind at position 0 returning 0 means the output starts with the refused line; nothing is
    // printed before it.
    EXPECT_EQ(refused.standardOutput.rfind("refused\tExpirex.ini or the installation directory cannot be read", 0), 0u);
}

}  // namespace
