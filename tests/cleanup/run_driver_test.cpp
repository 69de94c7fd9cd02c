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

const std::string begins = "The ticket deletion begins. ";
const std::string ended = "The ticket deletion ended. ";
const std::string webServicesNotRunning = "OakTomcatService has stopped. It doesn't reactivate.";
const std::string referred = "It is referred from other servers. ";

std::string ReferralNode(const std::string& node, const std::string& value) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\" + node +
           "]\r\n\"" + value + "\"=\"1\"\r\n";
}

// The first argument decides; the option wins over the settings file. The
// web services read as not running in the sandbox, so message 17 shows that
// a run was asked to stop them.
TEST_F(RunDriverTest, TheFirstArgumentSteersTheRun) {
    struct Case {
        std::string settings;
        std::vector<std::string> arguments;
        std::vector<std::string> log;
    } cases[] = {
        {"Tomcat=1", {}, {begins, webServicesNotRunning, ended}},
        {"Tomcat=0", {}, {begins, ended}},
        {"Tomcat=1", {"/INSTALL"}, {begins, ended}},
        {"Tomcat=1", {"/install", "/tomcat"}, {begins, ended}},
        {"Tomcat=0", {"/Tomcat"}, {begins, webServicesNotRunning, ended}},
        {"Initialize=1", {"/tomcat"}, {begins, webServicesNotRunning, ended}},
        {"Tomcat=1", {"-x"}, {begins, "An invalid parameter was specified.[-x]", webServicesNotRunning, ended}},
        {"Tomcat=0", {"/install2"}, {begins, "An invalid parameter was specified.[/install2]", ended}},
    };
    for (const Case& c : cases) {
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\n" + c.settings + "\r\n");
        ProgramRun run = RunProgram(expirex, c.arguments);
        std::string what = c.settings + (c.arguments.empty() ? "" : " " + c.arguments[0]);
        EXPECT_EQ(run.exitStatus, 0) << what;
        EXPECT_EQ(fresh.LogTexts(), c.log) << what;
    }
}

TEST_F(RunDriverTest, AReferralRefusesTheRunBeforeAnythingIsTouched) {
    struct Case {
        std::string registry;
        std::string settings;
        int exitStatus;
        std::vector<std::string> log;
    } cases[] = {
        {ReferralNode("domino", "trust_referrer_0"), "Tomcat=1", 255, {begins, referred}},
        // No "custom" node on this server: the winAD referral is still found.
        {ReferralNode("ldap", "x") + ReferralNode("win/A/D", "trust_referrer_peer"), "", 255, {begins, referred}},
        {ReferralNode("custom", "trust_referrer_0"), "AuthReference=0", 0, {begins, ended}},
    };
    for (const Case& c : cases) {
        SandboxHost fresh;
        fresh.WriteSuiteRegistry(c.registry);
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\n" + c.settings + "\r\n");
        ProgramRun run = RunProgram(expirex, {});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.registry;
        EXPECT_EQ(fresh.LogTexts(), c.log) << c.registry;
    }
}

TEST_F(RunDriverTest, MissingInstallationDirectoryRefusesTheRun) {
    host.MakeDirectory("C:\\Suite\\log");
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"Other\"=\"x\"\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{begins, "Install path acquisition error.[0x00000002]"}));
}

}  // namespace
