// host.ini: read with the profile file rules, once per process.
#include "platform/sandbox/sandbox_test_hooks.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace sandbox {
bool HostSetting(const char* section, const char* key, std::string& value);
bool HostDescribes(const char* section);
}  // namespace sandbox

namespace {

std::string Setting(const char* section, const char* key) {
    std::string value;
    return sandbox::HostSetting(section, key, value) ? value : "(none)";
}

TEST(HostIniTest, SettingsFollowTheProfileRules) {
    SandboxHost host;
    host.WriteHostIni(std::string("; a comment\r\n"
                                  "[Host]\r\n"
                                  "  ComputerName =  SUITESV01  \r\n"
                                  "computername=SECOND\r\n"
                                  "SearchPath=\"C:\\Suite\\bin\"\r\n"
                                  "Empty=\r\n"
                                  "NoEquals\r\n"
                                  "Cut=before") +
                      std::string(1, '\0') +
                      "after\r\n"
                      "[host]\r\n"
                      "MessageWait=fail\r\n"
                      "[ Drive c ]\r\n"
                      "Type=fixed\r\n"
                      "[Clock\r\n"
                      "Speed=instant");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Host", "ComputerName", "SUITESV01"},    // blanks trimmed, first key wins
        {"HOST", "computername", "SUITESV01"},    // names without case
        {"Host", "SearchPath", "C:\\Suite\\bin"},  // one pair of quotes removed
        {"Host", "Empty", "(none)"},
        {"Host", "NoEquals", "(none)"},
        {"Host", "Cut", "before"},                 // a NUL ends the line's text
        {"Host", "MessageWait", "(none)"},         // only the first section of a name counts
        {"Drive C", "Type", "fixed"},
        {"Clock", "Speed", "instant"},             // a section without its bracket, a last line without CR LF
        {"Nothing", "Speed", "(none)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Setting(c.section, c.key), c.value) << c.section << " " << c.key;
    EXPECT_TRUE(sandbox::HostDescribes("drive C"));
    EXPECT_FALSE(sandbox::HostDescribes("Drive D"));
}

// A program reads host.ini once: a change on disk during its run is not
// seen, until the sandbox is told (tests) or the host directory moves.
TEST(HostIniTest, ReadOncePerProcess) {
    SandboxHost host;
    host.WriteHostIni("[Host]\r\nComputerName=FIRST\r\n");
    EXPECT_EQ(Setting("Host", "ComputerName"), "FIRST");
    std::ofstream(host.root() + "/host.ini", std::ios::binary) << "[Host]\r\nComputerName=SECOND\r\n";
    EXPECT_EQ(Setting("Host", "ComputerName"), "FIRST");
    SandboxHostIniChanged();
    EXPECT_EQ(Setting("Host", "ComputerName"), "SECOND");

    SandboxHost other;
    EXPECT_EQ(Setting("Host", "ComputerName"), "(none)");
}

}  // namespace
