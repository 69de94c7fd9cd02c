// Loading MaintenanceSettings, the settings' range rules and the service
// list, in process on a sandbox host.
#include "common/result_codes.h"
#include "maintenance/log_writers.h"
#include "maintenance/maintenance_settings.h"
#include "maintenance/messages.h"
#include "night_host.h"
#include "standins/server_info_standin.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Copies the names of the first serviceCount entries of settings.services, in order, so that a
// whole loaded list can be compared with one vector.
std::vector<std::string> ServiceNames(const MaintenanceSettings& settings) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < settings.serviceCount; ++i) names.push_back(settings.services[i].name);
    return names;
}

// Every expected list is the six leading names, then the case's middle names, then the three
// trailing names. The cases pin down the choices. 0x0300 sets both VTX bits but lists only
// BZoltVTX, so 0x0100 wins over 0x0200. ZoltBack is listed only while neither VTX bit is set
// (compare 0x0C01 with 0x0F01). 0x0800 puts SvcGinkgo and BZoltHMX ahead of the other middle
// names.
TEST(SettingsTest, ServiceListFollowsTheProductFlagsInItsFixedOrder) {
    const std::vector<std::string> first = {"SvcAlder", "SvcBirch", "SvcCedar", "SvcDogwood", "SvcElm", "SvcFir"};
    const std::vector<std::string> last = {"OakTomcatService", "PINEServer", "HostAgentService"};
    // flags is hex text as written to the host, and middle holds the names expected between the
    // fixed head and tail.
    struct Case {
        const char* flags;
        std::vector<std::string> middle;
    } cases[] = {
        {"0x0001", {"ZoltBack"}},
        {"0x0100", {"BZoltVTX"}},
        {"0x0200", {"BZoltVTXP"}},
        {"0x0300", {"BZoltVTX"}},
        {"0x0201", {"BZoltVTXP"}},
        {"0x0400", {"BZoltCS"}},
        {"0x0800", {"SvcGinkgo", "BZoltHMX"}},
        {"0x0F01", {"SvcGinkgo", "BZoltHMX", "BZoltVTX", "BZoltCS"}},
        {"0x0C01", {"SvcGinkgo", "BZoltHMX", "ZoltBack", "BZoltCS"}},
        {"0xFFFF", {"SvcGinkgo", "BZoltHMX", "BZoltVTX", "BZoltCS"}},  // other bits dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        NightHost host;
        host.WriteProductFlags(c.flags);
        MaintenanceSettings settings{};
        // The list comparison means nothing after a failed load, so ASSERT ends this case at once.
        ASSERT_EQ(loadSettings(settings), 0u);
        std::vector<std::string> expected = first;
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), last.begin(), last.end());
        EXPECT_EQ(ServiceNames(settings), expected);
        // Only bits inside PRODUCT_MASK are kept. For "0xFFFF", strtoul gives 65535 and the stored
        // value is 65535 & PRODUCT_MASK, which is why the last case drops the other bits.
        EXPECT_EQ(settings.productFlags, strtoul(c.flags, nullptr, 16) & PRODUCT_MASK);
        releaseSettings(settings);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
        EXPECT_EQ(settings.services, nullptr);
        EXPECT_EQ(settings.stopCommand, nullptr);
    }
}

// Each case puts one line into its section and adds a [BATCH] section with both commands, so the
// load succeeds and only the range rule is under test. The table shows the following rules. CHECK
// keeps only 1. RETRY keeps up to 36 and negatives such as -2, but 37, 0 and an overflowing value
// become 0. SLEEP keeps 1 to 10 and otherwise falls back to 3. SEARCH keeps only 1.
TEST(SettingsTest, IntegerSettingsFollowTheirRangeRules) {
    struct Case {
        const char* line;  // in [EXECUTE] or [DRIVE]
        const char* section;
        // A pointer to member chooses which int32 field a case checks, so a single loop covers all
        // four settings.
        int32_t MaintenanceSettings::*field;
        int32_t expected;
    } cases[] = {
        {"", "EXECUTE", &MaintenanceSettings::checkUsers, 0},
        {"CHECK=1", "EXECUTE", &MaintenanceSettings::checkUsers, 1},
        {"CHECK=2", "EXECUTE", &MaintenanceSettings::checkUsers, 0},
        {"CHECK=-1", "EXECUTE", &MaintenanceSettings::checkUsers, 0},
        {"", "EXECUTE", &MaintenanceSettings::retryCount, 0},
        {"RETRY=36", "EXECUTE", &MaintenanceSettings::retryCount, 36},
        {"RETRY=37", "EXECUTE", &MaintenanceSettings::retryCount, 0},
        {"RETRY=0", "EXECUTE", &MaintenanceSettings::retryCount, 0},
        {"RETRY=-2", "EXECUTE", &MaintenanceSettings::retryCount, -2},
        {"RETRY=99999999999", "EXECUTE", &MaintenanceSettings::retryCount, 0},
        {"", "EXECUTE", &MaintenanceSettings::sleepMinutes, 3},
        {"SLEEP=0", "EXECUTE", &MaintenanceSettings::sleepMinutes, 3},
        {"SLEEP=1", "EXECUTE", &MaintenanceSettings::sleepMinutes, 1},
        {"SLEEP=10", "EXECUTE", &MaintenanceSettings::sleepMinutes, 10},
        {"SLEEP=11", "EXECUTE", &MaintenanceSettings::sleepMinutes, 3},
        {"SLEEP=5min", "EXECUTE", &MaintenanceSettings::sleepMinutes, 5},
        {"SLEEP=abc", "EXECUTE", &MaintenanceSettings::sleepMinutes, 3},
        {"", "DRIVE", &MaintenanceSettings::diskSearch, 0},
        {"SEARCH=1", "DRIVE", &MaintenanceSettings::diskSearch, 1},
        {"SEARCH=5", "DRIVE", &MaintenanceSettings::diskSearch, 0},
        {"SEARCH=-1", "DRIVE", &MaintenanceSettings::diskSearch, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.line);
        NightHost host;
        host.WriteHostcareIni(std::string("[") + c.section + "]\r\n" + c.line + "\r\n" +
                              "[BATCH]\r\nSTOPSERVICE=stop.exe\r\nSTARTSERVICE=start.exe\r\n");
        MaintenanceSettings settings{};
        ASSERT_EQ(loadSettings(settings), 0u);
        EXPECT_EQ(settings.*c.field, c.expected);
        // A drive list is allocated exactly when diskSearch is 1. Every other value, the default 0
        // included, must leave drives null.
        EXPECT_EQ(settings.drives != nullptr, settings.diskSearch == 1);  // a drive list only for the disk check
        releaseSettings(settings);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
    }
}

// Lengths 1 and 255 load unchanged. From 256 upward the load fails with
// SUITE_ERR_MISSING_OR_MALFORMED instead of keeping a shortened command.
TEST(SettingsTest, CommandLinesAreTakenWholeOrTheLoadFails) {
    struct Case {
        size_t length;
        bool loads;
    } cases[] = {{1, true}, {255, true}, {256, false}, {259, false}, {260, false}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        NightHost host;
        // The command is "s" plus length-1 'x' characters, so its length equals c.length; length 1
        // gives just "s".
        std::string command = "s" + std::string(c.length - 1, 'x');
        host.WriteHostcareIni("[BATCH]\r\nSTOPSERVICE=" + command + "\r\nSTARTSERVICE=" + command + "\r\n");
        MaintenanceSettings settings{};
        uint32_t result = loadSettings(settings);
        if (c.loads) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(std::string(settings.stopCommand), command);
            EXPECT_EQ(std::string(settings.startCommand), command);
        } else {
            EXPECT_EQ(result, SUITE_ERR_MISSING_OR_MALFORMED);
            // STARTSERVICE is just as long, but only one record is expected, and it names BATCH
            // and STOPSERVICE.
            std::vector<StatusRecord> records = host.StatusRecords();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0], Record(hostcareText(TEXT_OTHER_ERROR), SUITE_ERR_MISSING_OR_MALFORMED,
                                         Format(hostcareText(TEXT_DETAIL_INI), "BATCH", "STOPSERVICE")));
        }
        releaseSettings(settings);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
    }
}

// Without the file, the integer fields still take their defaults: sleep 3, rotSize 100, generation
// 5. The load still fails because STOPSERVICE has no value, and it writes one record.
TEST(SettingsTest, WithoutHostcareIniTheDefaultsAreTakenAndStopServiceIsMissing) {
    NightHost host;
    host.Remove("C:\\Suite\\Hostcare.ini");
    MaintenanceSettings settings{};
    EXPECT_EQ(loadSettings(settings), SUITE_ERR_MISSING_OR_MALFORMED);
    EXPECT_EQ(settings.checkUsers, 0);
    EXPECT_EQ(settings.retryCount, 0);
    EXPECT_EQ(settings.sleepMinutes, 3);
    EXPECT_EQ(settings.rotSize, 100);
    EXPECT_EQ(settings.generation, 5);
    EXPECT_EQ(host.StatusRecords(),
              (std::vector<StatusRecord>{Record(hostcareText(TEXT_OTHER_ERROR), SUITE_ERR_MISSING_OR_MALFORMED,
                                                Format(hostcareText(TEXT_DETAIL_INI), "BATCH", "STOPSERVICE"))}));
    releaseSettings(settings);
    EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
}

// An empty value such as "CHECK=" fails the whole load with 0xFFFFFFFF. An unparsable value like
// "SLEEP=abc" falls back to the default instead. The record carries that code together with the
// section and key.
TEST(SettingsTest, AnEmptyIntegerValueFailsTheLoadWithMinusOne) {
    for (const char* key : {"CHECK", "RETRY", "SLEEP", "SEARCH"}) {
        SCOPED_TRACE(key);
        NightHost host;
        // SEARCH is read from [DRIVE], and the other three keys from [EXECUTE].
        const char* section = std::string(key) == "SEARCH" ? "DRIVE" : "EXECUTE";
        host.WriteHostcareIni(std::string("[") + section + "]\r\n" + key + "=\r\n" + NightHost::defaultIni);
        MaintenanceSettings settings{};
        EXPECT_EQ(loadSettings(settings), 0xFFFFFFFFu);
        EXPECT_EQ(host.StatusRecords(),
                  (std::vector<StatusRecord>{Record(hostcareText(TEXT_OTHER_ERROR), 0xFFFFFFFF,
                                                    Format(hostcareText(TEXT_DETAIL_INI), section, key))}));
        releaseSettings(settings);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
    }
}

}  // namespace
