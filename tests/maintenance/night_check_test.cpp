// "hostcare /check": tonight's night looked at, and nothing changed.
#include "guard_host.h"
#include "night_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>

namespace {

const std::string hostcare = HOSTCARE_HOSTCARE_PATH;

// The check's lines that carry the mark.
std::vector<std::string> Marked(const std::string& output, const std::string& mark) {
    // Marked splits the output on '\n' only; a "\r" before it would stay in the line and break the
    // exact comparisons below.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        // The mark must be followed at once by a tab: for the mark "FAIL", "FAIL\tnight\twould
        // fail" is kept, but a line starting with "FAILED" is not.
        if (line.rfind(mark + "\t", 0) == 0) lines.push_back(line);
        // Stopping at npos keeps the text after the last newline, since substr with npos takes the
        // rest, and avoids start = npos + 1, which wraps to 0 and would loop forever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(NightCheckTest, ReportsEachProblemAndChangesNothing) {
    struct Case {
        const char* name;
        void (*prepare)(NightHost&);
        int exitStatus;
        // The whole vector is compared, so both the count and the order of the FAIL lines must
        // match; an empty list means no FAIL line at all.
        std::vector<std::string> failures;  // the FAIL lines, the last one "night"
    } cases[] = {
        {"a good host", [](NightHost&) {}, 0, {}},
        {"a missing service",
         [](NightHost& host) {
             std::string table = NightHost::defaultServices;
             // The SvcCedar line is erased together with its newline: the length runs from the
             // name's start to the next '\n', plus one.
             table.erase(table.find("SvcCedar"), table.find('\n', table.find("SvcCedar")) - table.find("SvcCedar") + 1);
             host.WriteServices(table);
         },
         1,
         {"FAIL\tservice\tSvcCedar not installed: a maintained service must exist",
          "FAIL\tservices\ta maintained service does not exist: the night ends here", "FAIL\tnight\twould fail"}},
        {"a missing stop program",
         [](NightHost& host) { host.Remove("C:\\Suite\\bin\\SuiteStop.exe"); },
         1,
         {"FAIL\tstop command\tC:\\Suite\\bin\\SuiteStop.exe /all: the program C:\\Suite\\bin\\SuiteStop.exe is not found",
          "FAIL\tnight\twould fail"}},
        {"a short drive",
         [](NightHost& host) {
             // Drive C has 900 of 10000 free and drive D has 12 of 100 free, which the expected
             // lines below print as 9% and 12% against a threshold of 10%.
             host.WriteHostIni("[Drive C]\r\nTotal=10000\r\nFree=900\r\n[Drive D]\r\nType=fixed\r\nTotal=100\r\nFree=12\r\n");
             std::string ini = NightHost::defaultIni;
             // "SEARCH=0" is eight characters; its replacement switches the drive search on and
             // adds the COUNT, DISK and VOLUME lines.
             ini.replace(ini.find("SEARCH=0"), 8, "SEARCH=1\r\nCOUNT=1\r\nDISK=D\r\nVOLUME=10");
             host.WriteHostcareIni(ini);
         },
         1,
         {"FAIL\tdrive\tC:\\ 9% free, threshold 10%",
          "FAIL\tdrives\ta drive is short of space: the night stops the document services and ends here",
          "FAIL\tnight\twould fail"}},
        {"no Hostcare.ini",
         [](NightHost& host) { host.Remove("C:\\Suite\\Hostcare.ini"); },
         1,
         {"FAIL\tsettings\tC:\\Suite\\Hostcare.ini is missing: the night ends at its start (code 0x8004021a)",
          "FAIL\tnight\twould fail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.prepare(host);
        // The service table is read before the check so the end of the loop can prove /check
        // changed it in no way.
        const std::string services = host.Services();
        ProgramRun run = RunProgram(hostcare, {"/check"});
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(Marked(run.standardOutput, "FAIL"), c.failures) << run.standardOutput;
        // Only the short-drive case checks WARN lines: drive D is above the threshold, so it must
        // be a warning and not a failure.
        if (std::string(c.name) == "a short drive") {
            EXPECT_EQ(Marked(run.standardOutput, "WARN"), (std::vector<std::string>{"WARN\tdrive\tD:\\ 12% free, threshold 10%"}));
        }
        // A clean host must end with the one verdict line that the night would start.
        if (c.exitStatus == 0) {
            EXPECT_NE(run.standardOutput.find("OK\tnight\twould start"), std::string::npos);
        }
        // Nothing ran, nothing was recorded, no service changed.
        EXPECT_TRUE(host.Night().empty());
        EXPECT_TRUE(host.StatusRecords().empty());
        EXPECT_TRUE(host.Events().empty());
        EXPECT_EQ(host.Services(), services);
    }
}

// Each of these was a night that "would start" and then failed or half
// failed: now its own line says so, in plain words, and nothing changes.
TEST(NightCheckTest, NeverSaysOkForANightThatWillFail) {
    // withIni replaces the first occurrence of from in the default Hostcare.ini; if from is
    // absent, find gives npos and replace throws std::out_of_range, failing the case.
    auto withIni = [](NightHost& host, const char* from, const char* to) {
        std::string ini = NightHost::defaultIni;
        ini.replace(ini.find(from), strlen(from), to);
        host.WriteHostcareIni(ini);
    };
    struct Case {
        const char* name;
        // The lambdas capture withIni by reference, so a std::function is needed; the plain
        // function pointer of the first test cannot hold a capturing lambda.
        std::function<void(NightHost&)> prepare;
        int exitStatus;
        std::string mark, line;  // a line the output must hold, with its mark
    } cases[] = {
        {"RETRY out of range with CHECK=1",
         [&](NightHost& host) {
             // This set-up repeats in the next case: the same host is checked once for its FAIL
             // line and once for its WARN line.
             WriteDocumentServers(host, 0x0100);
             withIni(host, "CHECK=0\r\nRETRY=0", "CHECK=1\r\nRETRY=40");
         },
         1, "FAIL", "users\tEXECUTE RETRY gives no connected-user query, so the user check cannot succeed: the night "
                    "ends here. Set RETRY in Hostcare.ini to 1-36"},
        {"RETRY out of range, the setting",
         [&](NightHost& host) {
             WriteDocumentServers(host, 0x0100);
             withIni(host, "CHECK=0\r\nRETRY=0", "CHECK=1\r\nRETRY=40");
         },
         1, "WARN", "setting\tEXECUTE RETRY=40 is outside 1-36: IGNORED, 0 connected-user queries, 10 minutes apart"},
        {"no userinfo.ini with CHECK=1",
         [&](NightHost& host) {
             WriteDocumentServers(host, 0x0100);
             host.Remove("C:\\Suite\\userinfo.ini");
             withIni(host, "CHECK=0\r\nRETRY=0", "CHECK=1\r\nRETRY=3");
         },
         1, "FAIL", "users\tC:\\Suite\\userinfo.ini is missing: the document servers cannot be asked for their users "
                    "and the night ends here"},
        {"a credential that cannot be decoded",
         [&](NightHost& host) {
             WriteDocumentServers(host, 0x0100);
             host.WriteFile("C:\\Suite\\userinfo.ini", "[SERVER]\r\n3=not encoded\r\n2=x\r\n1=y\r\n");
             withIni(host, "CHECK=0\r\nRETRY=0", "CHECK=1\r\nRETRY=3");
         },
         1, "FAIL", "users\tC:\\Suite\\userinfo.ini [SERVER] 3 (the administrator's name) cannot be decoded: the "
                    "document servers cannot be asked for their users and the night ends here"},
        {"a missing credential",
         [&](NightHost& host) {
             WriteDocumentServers(host, 0x0100, "", "", "2");
             withIni(host, "CHECK=0\r\nRETRY=0", "CHECK=1\r\nRETRY=3");
         },
         1, "FAIL", "users\tC:\\Suite\\userinfo.ini [SERVER] 2 (the administrator's password) is missing or empty: "
                    "the document servers cannot be asked for their users and the night ends here"},
        {"users who may stay",
         [&](NightHost& host) {
             WriteDocumentServers(host, 0x0100);
             // Expirex.ini is written so that only the connected-user warning comes from this
             // host, and not the one about a missing Expirex.ini.
             host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\n");
             withIni(host, "CHECK=0\r\nRETRY=0", "CHECK=1\r\nRETRY=3");
         },
         0, "WARN", "users\tdepends on connected users: up to 3 queries 10 minutes apart; if a user is still "
                    "connected at the last one the night ends here, else the cabinets go off line"},
        {"no Expirex.ini", [](NightHost&) {}, 0, "WARN",
         "Expirex.ini\tC:\\Suite\\Expirex.ini is missing: Expirex will refuse to run (exit code -1) and no ticket is "
         "deleted; the night goes on"},
        {"a stopped document service",
         [](NightHost& host) {
             std::string table = NightHost::defaultServices;
             // "BZoltVTX " with its trailing space matches only that line and not BZoltVTXP's;
             // "running" is found after it and its seven characters are overwritten.
             size_t at = table.find("running", table.find("BZoltVTX "));
             table.replace(at, 7, "stopped");
             host.WriteServices(table);
         },
         1, "FAIL", "service\tBZoltVTX stopped: a document service must be running (start it: sc start BZoltVTX)"},
        {"an empty SLEEP", [&](NightHost& host) { withIni(host, "SLEEP=3", "SLEEP="); }, 1, "FAIL",
         "settings\tHostcare.ini [EXECUTE] SLEEP is there but empty; write a number: the night ends at its start "
         "(code 0xffffffff)"},
        {"no start command", [&](NightHost& host) { withIni(host, "STARTSERVICE=", "STARTSERVICEX="); }, 1, "FAIL",
         "settings\tHostcare.ini [BATCH] STARTSERVICE is missing or empty: the night needs it: the night ends at its "
         "start (code 0x8004021a)"},
        {"no edition", [](NightHost& host) { host.WriteProductFlags("0x0000"); }, 1, "FAIL",
         "settings\tthe server information reports no installed edition of the suite: the night ends at its start "
         "(code 0x8004021a)"},
        {"SLEEP out of range", [&](NightHost& host) { withIni(host, "SLEEP=3", "SLEEP=30"); }, 0, "WARN",
         "setting\tEXECUTE SLEEP=30 is outside 1-10: IGNORED, wait 3 minutes after the stop command"},
        {"CHECK not a number", [&](NightHost& host) { withIni(host, "CHECK=0", "CHECK=yes"); }, 0, "WARN",
         "setting\tEXECUTE CHECK=yes is not a number (read as 0): connected users are not checked"},
        {"SEARCH out of range", [&](NightHost& host) { withIni(host, "SEARCH=0", "SEARCH=2"); }, 0, "WARN",
         "setting\tDRIVE SEARCH=2 is outside 0-1: IGNORED, the drives are not checked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.prepare(host);
        const std::string services = host.Services();
        ProgramRun run = RunProgram(hostcare, {"/check"});
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        std::vector<std::string> marked = Marked(run.standardOutput, c.mark);
        // The expected line must be one of the lines with the case's mark, exactly as given, mark
        // and tab included.
        EXPECT_NE(std::find(marked.begin(), marked.end(), c.mark + "\t" + c.line), marked.end()) << run.standardOutput;
        // No line says OK about the same subject and thing.
        std::string subject = c.line.substr(0, c.line.find('\t'));
        // What the line is about: "EXECUTE RETRY", "BZoltVTX", "C".
        std::string name = c.line.substr(subject.size() + 1);
        // A setting keeps its space and stops at '=' or ':', so "setting\tEXECUTE SLEEP=30 ..."
        // gives "EXECUTE SLEEP"; other subjects also stop at a space, so "service\tBZoltVTX
        // stopped: ..." gives "BZoltVTX".
        name = name.substr(0, name.find_first_of(subject == "setting" ? "=:" : " =:"));
        // Any OK line that begins with the same subject and name fails the case, so the check
        // cannot both flag and pass the same thing.
        for (const std::string& ok : Marked(run.standardOutput, "OK"))
            EXPECT_NE(ok.rfind("OK\t" + subject + "\t" + name, 0), 0u) << ok;
        EXPECT_TRUE(host.Night().empty());
        EXPECT_TRUE(host.StatusRecords().empty());
        EXPECT_TRUE(host.Events().empty());
        EXPECT_EQ(host.Services(), services);
    }
}

}  // namespace
