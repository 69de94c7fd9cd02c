// Expirex.ini through the installation directory: defaults, ranges, missing
// versus empty keys, and the refusals.
#include "cleanup/cleanup_settings.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

// Compares all six fields in the order the aggregate initializers below use: tomcat, watchTime,
// keepingLimit, initialize, initializeCnt, authReference. This lets EXPECT_EQ check a whole record
// at once.
static bool operator==(const CleanupSettings& a, const CleanupSettings& b) {
    return a.tomcat == b.tomcat && a.watchTime == b.watchTime && a.keepingLimit == b.keepingLimit &&
           a.initialize == b.initialize && a.initializeCnt == b.initializeCnt && a.authReference == b.authReference;
}

// Prints the record in the same field order, so a failed EXPECT_EQ shows both sides as, for
// example, {0,10,0,0,2500,1}.
static std::ostream& operator<<(std::ostream& out, const CleanupSettings& s) {
    return out << "{" << s.tomcat << "," << s.watchTime << "," << s.keepingLimit << "," << s.initialize << ","
               << s.initializeCnt << "," << s.authReference << "}";
}

namespace {

// InitializeCnt is 2500 here, unlike the 0 a missing key yields. That difference lets the cases
// tell "key missing" apart from "value ignored, the value before it stands".
const CleanupSettings driverDefaults{0, 10, 0, 0, 2500, 1};

class CleanupSettingsTest : public ::testing::Test {
protected:
    SandboxHost host;
    void SetUp() override {
        host.WriteSuiteRegistry();
        // cleanupSettings is the global that ReadCleanupSettings updates, so each test starts from
        // the same values.
        cleanupSettings = driverDefaults;
    }
};

// Worked cases: WatchTime=61 is out of range and keeps 10. "abc" reads as 0. "  7days" reads as 7.
// "0000000001" is cut to "000000000" and gives 0. With Initialize=1, the Tomcat=1 and WatchTime=30
// of the same section end up 0. Key names match regardless of case.
TEST_F(CleanupSettingsTest, ValuesRangesAndMissingVersusEmptyKeys) {
    struct Case {
        const char* section;
        CleanupSettings expected;
    } cases[] = {
        {"", {0, 10, 0, 0, 0, 1}},  // every key missing: InitializeCnt "0"
        {"InitializeCnt=\r\n", {0, 10, 0, 0, 2500, 1}},  // present but empty: the driver's value
        {"Tomcat=1\r\nWatchTime=60\r\nKeepingLimit=99\r\nInitializeCnt=5000\r\nAuthReference=0\r\n",
         {1, 60, 99, 0, 5000, 0}},
        {"WatchTime=61\r\nKeepingLimit=100\r\nInitializeCnt=5001\r\nTomcat=2\r\n", {0, 10, 0, 0, 2500, 1}},
        {"WatchTime=-1\r\nAuthReference=-1\r\n", {0, 10, 0, 0, 0, 1}},
        {"WatchTime=abc\r\n", {0, 0, 0, 0, 0, 1}},
        {"KeepingLimit=  7days\r\n", {0, 10, 7, 0, 0, 1}},
        {"KeepingLimit=0000000001\r\n", {0, 10, 0, 0, 0, 1}},  // cut to nine characters
        {"Initialize=1\r\nTomcat=1\r\nWatchTime=30\r\n", {0, 0, 0, 1, 0, 1}},
        {"tomcat=1\r\nWATCHTIME=5\r\n", {1, 5, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        host.WriteFile("C:\\Suite\\Expirex.ini", std::string("[TICKET_CLEANUP]\r\n") + c.section);
        // Reset again per case so that an ignored value is judged against driverDefaults and not
        // against the previous case's result.
        cleanupSettings = driverDefaults;
        EXPECT_TRUE(ReadCleanupSettings()) << c.section;
        EXPECT_EQ(cleanupSettings, c.expected) << c.section;
    }
    // None of these cases, not even the out-of-range ones, writes a log entry.
    EXPECT_TRUE(host.LogTexts().empty());
}

TEST_F(CleanupSettingsTest, RefusalsLeaveTheDefaultsAndSayWhy) {
    struct Case {
        const char* name;
        std::string registry;
        bool writeSettings;
        const char* message;
    } cases[] = {
        {"no settings file", "", false, "Setting file acquisition error.[0x8004021a]"},
        {"no SuiteBase key", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n",
         true, "Install path acquisition error.[0x00000002]"},
        {"no INSTALLDIR", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"Other\"=\"x\"\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n",
         true, "Install path acquisition error.[0x00000002]"},
        {"installation directory too long for the settings path",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=\"C:\\\\" + std::string(250, 'd') + "\"\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n",
         true, "Install path acquisition error.[0x000000ce]"},
    };
    for (const Case& c : cases) {
        // Each case needs a host of its own because its registry differs. An empty registry string
        // means the usual suite registry with only the settings file left out.
        SandboxHost fresh;
        if (c.registry.empty()) {
            fresh.WriteSuiteRegistry();
        } else {
            // The log directory is created first, so the refusal's message has somewhere to land.
            fresh.MakeDirectory("C:\\Suite\\log");
            fresh.WriteRegistry(c.registry);
        }
        if (c.writeSettings) fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nTomcat=1\r\n");
        cleanupSettings = driverDefaults;
        EXPECT_FALSE(ReadCleanupSettings()) << c.name;
        EXPECT_EQ(cleanupSettings, driverDefaults) << c.name;
        EXPECT_EQ(fresh.LogTexts(), std::vector<std::string>{c.message}) << c.name;
    }
}

// Expirex.ini locked or gone between the listing and a read: the run stops
// with the reader's error rather than take a KeepingLimit of 0 (or any other
// key's missing text) and delete young tickets.
TEST_F(CleanupSettingsTest, AReadThatCannotReachTheFileRefusesWithItsError) {
    // nth picks which of the first six GetPrivateProfileStringA calls fails. Each run therefore
    // loses a different read, and every such case must refuse.
    for (long nth = 1; nth <= 6; ++nth) {
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nTomcat=1\r\nKeepingLimit=4\r\n");
        cleanupSettings = driverDefaults;
        // ASSERT, because without the injected failure the rest of the case checks nothing.
        ASSERT_TRUE(SandboxFailCall("GetPrivateProfileStringA", nth, ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(ReadCleanupSettings()) << nth;
        // Cleared before the next host so that the injected failure cannot reach the next case.
        SandboxClearFailures();
        EXPECT_EQ(cleanupSettings, driverDefaults) << nth;
        // The message carries the injected error code, ERROR_SHARING_VIOLATION, in hex.
        EXPECT_EQ(fresh.LogTexts(), std::vector<std::string>{"Setting file acquisition error.[0x00000020]"}) << nth;
    }
}

}  // namespace
