// "hostcare /check": tonight's night looked at, and nothing changed.
#include "night_host.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

const std::string hostcare = HOSTCARE_HOSTCARE_PATH;

// The check's lines that carry the mark.
std::vector<std::string> Marked(const std::string& output, const std::string& mark) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        if (line.rfind(mark + "\t", 0) == 0) lines.push_back(line);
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
        std::vector<std::string> failures;  // the FAIL lines, the last one "night"
    } cases[] = {
        {"a good host", [](NightHost&) {}, 0, {}},
        {"a missing service",
         [](NightHost& host) {
             std::string table = NightHost::defaultServices;
             table.erase(table.find("SvcCedar"), table.find('\n', table.find("SvcCedar")) - table.find("SvcCedar") + 1);
             host.WriteServices(table);
         },
         1,
         {"FAIL\tservice\tSvcCedar not installed",
          "FAIL\tservices\ta maintained service does not exist: the night ends here", "FAIL\tnight\twould fail"}},
        {"a missing stop program",
         [](NightHost& host) { host.Remove("C:\\Suite\\bin\\SuiteStop.exe"); },
         1,
         {"FAIL\tstop command\tC:\\Suite\\bin\\SuiteStop.exe /all: the program C:\\Suite\\bin\\SuiteStop.exe is not found",
          "FAIL\tnight\twould fail"}},
        {"a short drive",
         [](NightHost& host) {
             host.WriteHostIni("[Drive C]\r\nTotal=10000\r\nFree=900\r\n[Drive D]\r\nType=fixed\r\nTotal=100\r\nFree=12\r\n");
             std::string ini = NightHost::defaultIni;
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
         {"FAIL\tsettings\tthe load fails with 0x8004021a (its status record is on standard error)",
          "FAIL\tnight\twould fail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.prepare(host);
        const std::string services = host.Services();
        ProgramRun run = RunProgram(hostcare, {"/check"});
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(Marked(run.standardOutput, "FAIL"), c.failures) << run.standardOutput;
        if (std::string(c.name) == "a short drive") {
            EXPECT_EQ(Marked(run.standardOutput, "WARN"), (std::vector<std::string>{"WARN\tdrive\tD:\\ 12% free, threshold 10%"}));
        }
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

}  // namespace
