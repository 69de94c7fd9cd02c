// The run driver end to end: the built expirex in a sandbox host.
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

namespace {

const std::string expirex = HOSTCARE_EXPIREX_PATH;

class RunDriverTest : public ::testing::Test {
protected:
    SandboxHost host;
};

TEST_F(RunDriverTest, WithoutSandboxVariableSaysSoAndExitsMinusOne) {
    ProgramRun run = RunProgram(expirex, {}, {"-HOSTCARE_SANDBOX"});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.standardError.find("HOSTCARE_SANDBOX"), std::string::npos);
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1);
}

TEST_F(RunDriverTest, MissingSettingsFileRefusesTheRun) {
    host.WriteSuiteRegistry();
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{
                                   "The ticket deletion begins. ",
                                   "Setting file acquisition error.[0x8004021a]"}));
}

}  // namespace
