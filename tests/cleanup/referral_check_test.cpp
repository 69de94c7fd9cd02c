// The referral check walks the seven preference nodes in order.
#include "cleanup/referral_check.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

namespace sandbox {
size_t OpenRegistryKeyCount();
}

namespace {

// A preference node; software is where SOFTWARE is in HKLM.reg (on a 64-bit
// host "SOFTWARE\WOW6432Node" for the 32-bit view).
std::string Node(const std::string& name, const std::string& values, const std::string& software = "SOFTWARE") {
    return "[HKEY_LOCAL_MACHINE\\" + software + "\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\" +
           name + "]\r\n" + values + "\r\n";
}
const std::string view32 = "SOFTWARE\\WOW6432Node";

const std::string allNodesClean =
    Node("custom", "\"server\"=\"a\"\r\n") + Node("domino", "") + Node("ldap", "\"trust_referrerX\"=\"x\"\r\n") +
    Node("novell", "\"Trust_referrer_x\"=\"x\"\r\n") + Node("original", "") + Node("win/A/D", "") +
    Node("win/N/T", "");

TEST(ReferralCheck, FindsReferralsInEveryExistingNode) {
    struct Case {
        const char* name;
        std::string registry;
        bool mayRun;
        std::vector<std::string> log;
    } cases[] = {
        {"all nodes, no referral", allNodesClean, true, {}},
        {"no nodes at all", "", true, {}},
        {"referral in domino", Node("custom", "") + Node("domino", "\"x\"=\"1\"\r\n\"trust_referrer_0\"=\"1\"\r\n"),
         false, {"It is referred from other servers. "}},
        {"the bare prefix counts", Node("ldap", "\"trust_referrer_\"=\"1\"\r\n"), false,
         {"It is referred from other servers. "}},
        {"winAD referral on a server without custom",
         Node("domino", "") + Node("win/A/D", "\"trust_referrer_server2\"=\"1\"\r\n"), false,
         {"It is referred from other servers. "}},
        {"winNT referral after missing nodes", Node("win/N/T", "\"trust_referrer_1\"=dword:00000001\r\n"), false,
         {"It is referred from other servers. "}},
        {"a node named winad is not win/A/D", Node("winad", "\"trust_referrer_1\"=\"1\"\r\n"), true, {}},
    };
    for (const Case& c : cases) {
        SandboxHost host;
        host.WriteSuiteRegistry(c.registry);
        EXPECT_EQ(CheckReferrals(), c.mayRun) << c.name;
        EXPECT_EQ(host.LogTexts(), c.log) << c.name;
        EXPECT_EQ(sandbox::OpenRegistryKeyCount(), 0u) << c.name;
    }
}

// A 64-bit Java runtime writes its preferences in the 64-bit view, which a
// 32-bit program does not see by default: on 64-bit Windows both views are
// walked, and a referral in either refuses the run.
TEST(ReferralCheck, Looks64BitWindowsOverInBothViews) {
    const std::string referral = "\"trust_referrer_/S/V02\"=\"1\"\r\n";
    const std::string refused = "It is referred from other servers. ";
    struct Case {
        const char* name;
        std::string registry;
        bool failIsWow64;
        bool mayRun;
        std::vector<std::string> log;
    } cases[] = {
        {"referral in the 64-bit view only", Node("custom", "") + Node("win/A/D", referral), false, false, {refused}},
        {"referral in the 32-bit view only", Node("custom", "") + Node("ldap", referral, view32), false, false,
         {refused}},
        {"no referral in either view", allNodesClean + Node("custom", "\"x\"=\"1\"\r\n", view32), false, true, {}},
        {"unknown architecture: both views", Node("domino", referral), true, false, {refused}},
    };
    for (const Case& c : cases) {
        SandboxHost host;
        host.WriteSuiteRegistryOn64BitHost(c.registry);
        if (c.failIsWow64) SandboxFailCall("IsWow64Process", 1, ERROR_ACCESS_DENIED);
        EXPECT_EQ(CheckReferrals(), c.mayRun) << c.name;
        EXPECT_EQ(host.LogTexts(), c.log) << c.name;
        EXPECT_EQ(sandbox::OpenRegistryKeyCount(), 0u) << c.name;
        SandboxClearFailures();
    }
}

// 32-bit Windows has one view: a key named WOW6432Node there is no other view.
TEST(ReferralCheck, Looks32BitWindowsOverInItsOneView) {
    SandboxHost host;
    host.WriteSuiteRegistry(Node("custom", "\"trust_referrer_1\"=\"1\"\r\n", view32));
    EXPECT_TRUE(CheckReferrals());
    EXPECT_EQ(host.LogTexts(), std::vector<std::string>{});
}

TEST(ReferralCheck, AnUnreadableRegistryRefusesTheRun) {
    SandboxHost host;
    host.WriteSuiteRegistry();
    // Break the export after the log directory was set up: every open now fails.
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\K]\r\n\"x\"=bogus\r\n");
    EXPECT_FALSE(CheckReferrals());
}

TEST(ReferralCheck, ANameTooLongToReadRefusesTheRun) {
    SandboxHost host;
    host.WriteSuiteRegistry(Node("custom", "\"" + std::string(260, 'n') + "\"=\"1\"\r\n"));
    EXPECT_FALSE(CheckReferrals());
    EXPECT_EQ(host.LogTexts(), std::vector<std::string>{"Get regentry Error!! [0x000000ea]"});
}

}  // namespace
