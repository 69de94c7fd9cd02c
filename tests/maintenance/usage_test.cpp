// Asking Hostcare for help answers on standard output and starts no night.
#include "night_host.h"

#include <gtest/gtest.h>

namespace {

const std::string hostcare = HOSTCARE_HOSTCARE_PATH;

TEST(UsageTest, HelpRequestsPrintUsageAndStartNoNight) {
    NightHost host;
    for (const char* request : {"/?", "/help", "/HELP"}) {
        SCOPED_TRACE(request);
        ProgramRun run = RunProgram(hostcare, {request});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput.rfind("Hostcare: one maintenance night", 0), 0u);
        EXPECT_EQ(run.standardError, "");
        EXPECT_TRUE(host.Night().empty());
        EXPECT_TRUE(host.StatusRecords().empty());
        EXPECT_TRUE(host.Events().empty());
    }
    // Any other argument is ignored: the night runs.
    ProgramRun run = RunProgram(hostcare, {"/now"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(host.Night().empty());
}

}  // namespace
