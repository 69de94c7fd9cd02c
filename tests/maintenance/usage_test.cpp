// Asking Hostcare for help answers on standard output and starts no night;
// every spelling of help and of "/check" that cmd, PowerShell and Unix
// habits produce leaves the schedules, services and files alone, and a near
// miss of them does nothing at all.
#include "night_host.h"

#include <gtest/gtest.h>

namespace {

const std::string hostcare = HOSTCARE_HOSTCARE_PATH;

TEST(UsageTest, NoHelpOrCheckSpellingStartsANight) {
    NightHost host;
    const std::string services = host.Services();
    enum Expect { USAGE, CHECK, LAST, REFUSED };
    struct Case {
        std::vector<std::string> arguments;
        Expect expect;
    } cases[] = {
        {{"/?"}, USAGE},        {{"-?"}, USAGE},        {{"/h"}, USAGE},         {{"-h"}, USAGE},
        {{"/help"}, USAGE},     {{"-help"}, USAGE},     {{"--help"}, USAGE},     {{"/HELP"}, USAGE},
        {{"/now", "--help"}, USAGE},
        {{"/check"}, CHECK},    {{"-check"}, CHECK},    {{"--check"}, CHECK},    {{"-Check"}, CHECK},
        {{"/now", "/CHECK"}, CHECK},
        {{"/chek"}, REFUSED},   {{"-chekc"}, REFUSED},  {{"--checks"}, REFUSED}, {{"/hepl"}, REFUSED},
        {{"/check", "/chck"}, REFUSED},
        {{"/last"}, LAST},      {{"-LAST"}, LAST},      {{"--last"}, LAST},
        {{"/lsat"}, REFUSED},   {{"-lst"}, REFUSED},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& argument : c.arguments) what += argument + " ";
        SCOPED_TRACE(what);
        ProgramRun run = RunProgram(hostcare, c.arguments);
        EXPECT_TRUE(host.Night().empty());
        EXPECT_TRUE(host.StatusRecords().empty());
        EXPECT_TRUE(host.Events().empty());
        EXPECT_TRUE(host.ServiceChanges().empty());
        EXPECT_EQ(host.Services(), services);
        switch (c.expect) {
            case USAGE:
                EXPECT_EQ(run.exitStatus, 0);
                EXPECT_EQ(run.standardOutput.rfind("Hostcare: one maintenance night", 0), 0u);
                EXPECT_EQ(run.standardError, "");
                break;
            case CHECK:
                EXPECT_NE(run.standardOutput.find("night\twould start"), std::string::npos);
                break;
            case LAST:
                EXPECT_EQ(run.exitStatus, 3);
                EXPECT_EQ(run.standardOutput.rfind("No night report", 0), 0u);
                break;
            case REFUSED:
                EXPECT_NE(run.exitStatus, 0);
                EXPECT_EQ(run.standardOutput, "");
                EXPECT_NE(run.standardError.find("is not an option; did you mean /check"), std::string::npos);
                EXPECT_NE(run.standardError.find("Usage: Hostcare"), std::string::npos);
                break;
        }
    }
    // Any other argument is ignored, as a scheduled task may pass one: the
    // night runs, and a person at the console is told in one line.
    ProgramRun run = RunProgram(hostcare, {"/now"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError, "unknown option /now: running as with no option\n");
    EXPECT_FALSE(host.Night().empty());
}

}  // namespace
