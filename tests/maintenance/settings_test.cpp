// Loading MaintenanceSettings, the settings' range rules and the service
// list, in process on a sandbox host.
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

std::vector<std::string> ServiceNames(const MaintenanceSettings& settings) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < settings.serviceCount; ++i) names.push_back(settings.services[i].name);
    return names;
}

TEST(SettingsTest, ServiceListFollowsTheProductFlagsInItsFixedOrder) {
    const std::vector<std::string> first = {"SvcAlder", "SvcBirch", "SvcCedar", "SvcDogwood", "SvcElm", "SvcFir"};
    const std::vector<std::string> last = {"OakTomcatService", "PINEServer", "HostAgentService"};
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
        ASSERT_EQ(loadSettings(settings), 0u);
        std::vector<std::string> expected = first;
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), last.begin(), last.end());
        EXPECT_EQ(ServiceNames(settings), expected);
        EXPECT_EQ(settings.productFlags, strtoul(c.flags, nullptr, 16) & PRODUCT_MASK);
        releaseSettings(settings);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
        EXPECT_EQ(settings.services, nullptr);
        EXPECT_EQ(settings.stopCommand, nullptr);
    }
}

TEST(SettingsTest, IntegerSettingsFollowTheirRangeRules) {
    struct Case {
        const char* line;  // in [EXECUTE] or [DRIVE]
        const char* section;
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
        EXPECT_EQ(settings.drives, nullptr);  // no drive list without the disk check
        releaseSettings(settings);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
    }
}

TEST(SettingsTest, CommandLinesAreTakenWholeOrTheLoadFails) {
    struct Case {
        size_t length;
        bool loads;
    } cases[] = {{1, true}, {255, true}, {256, false}, {259, false}, {260, false}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        NightHost host;
        std::string command = "s" + std::string(c.length - 1, 'x');
        host.WriteHostcareIni("[BATCH]\r\nSTOPSERVICE=" + command + "\r\nSTARTSERVICE=" + command + "\r\n");
        MaintenanceSettings settings{};
        uint32_t result = loadSettings(settings);
        if (c.loads) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(std::string(settings.stopCommand), command);
            EXPECT_EQ(std::string(settings.startCommand), command);
        } else {
            EXPECT_EQ(result, HC_ERR_NO_SUCH_SETTING);
            std::vector<StatusRecord> records = host.StatusRecords();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0], Record(hostcareText(TEXT_OTHER_ERROR), HC_ERR_NO_SUCH_SETTING,
                                         Format(hostcareText(TEXT_DETAIL_INI), "BATCH", "STOPSERVICE")));
        }
        releaseSettings(settings);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
    }
}

TEST(SettingsTest, WithoutHostcareIniTheDefaultsAreTakenAndStopServiceIsMissing) {
    NightHost host;
    host.Remove("C:\\Suite\\Hostcare.ini");
    MaintenanceSettings settings{};
    EXPECT_EQ(loadSettings(settings), HC_ERR_NO_SUCH_SETTING);
    EXPECT_EQ(settings.checkUsers, 0);
    EXPECT_EQ(settings.retryCount, 0);
    EXPECT_EQ(settings.sleepMinutes, 3);
    EXPECT_EQ(settings.rotSize, 100);
    EXPECT_EQ(settings.generation, 5);
    EXPECT_EQ(host.StatusRecords(),
              (std::vector<StatusRecord>{Record(hostcareText(TEXT_OTHER_ERROR), HC_ERR_NO_SUCH_SETTING,
                                                Format(hostcareText(TEXT_DETAIL_INI), "BATCH", "STOPSERVICE"))}));
    releaseSettings(settings);
    EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
}

TEST(SettingsTest, AnEmptyIntegerValueFailsTheLoadWithMinusOne) {
    for (const char* key : {"CHECK", "RETRY", "SLEEP", "SEARCH"}) {
        SCOPED_TRACE(key);
        NightHost host;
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

TEST(SettingsTest, InstallationDirectoryMustEndWithinItsBuffer) {
    struct Case {
        size_t length;
        int expected;
    } cases[] = {{3, 0}, {259, 0}, {260, REGISTRY_VALUE_UNREADABLE}, {300, REGISTRY_VALUE_UNREADABLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        NightHost host;
        std::string directory = "C:\\" + std::string(c.length - 3, 'd');
        std::string escaped = "C:\\\\" + std::string(c.length - 3, 'd');
        host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=\"" + escaped + "\"\r\n");
        char buffer[MAX_PATH];
        EXPECT_EQ(readInstallDir(buffer), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(std::string(buffer), directory);
        }
        // A path under it that would not fit is refused, not cut.
        char path[MAX_PATH];
        int rc = installPath("Hostcare.ini", path);
        EXPECT_EQ(rc, c.length + 13 <= 259 ? 0 : REGISTRY_VALUE_UNREADABLE);
        if (rc == 0) {
            EXPECT_EQ(std::string(path), directory + "\\Hostcare.ini");
        }
    }
    // A text value stored without its NUL that fills the whole buffer.
    NightHost host;
    std::string bytes;
    for (int i = 0; i < MAX_PATH; ++i) bytes += i ? ",41" : "41";
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=hex(1):" + bytes + "\r\n");
    char buffer[MAX_PATH];
    EXPECT_EQ(readInstallDir(buffer), REGISTRY_VALUE_UNREADABLE);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(SettingsTest, IniIntegersAreSignedDecimalNumbers) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},          {"12", 12},       {"  12", 12},      {"\t-7", -7},   {"+8", 8},
        {"3abc", 3},       {"abc", 0},       {"-", 0},          {"", 0},        {"1 2", 1},
        {"2147483647", INT32_MAX},           {"2147483648", INT32_MAX},         {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},         {"0x10", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIniInteger(c.text), c.value) << c.text;
}

TEST(SettingsTest, ReadIniStringCopiesOnlyWhatWasReadAndFits) {
    NightHost host;
    host.WriteHostcareIni("[BATCH]\r\nA=abc\r\nB=\r\nC=abcdefgh\r\n");
    struct Case {
        const char* key;
        int read;
        const char* copied;
    } cases[] = {{"A", 3, "abc"}, {"B", 0, "keep"}, {"Z", 0, "keep"}, {"C", 8, "keep"}};
    for (const Case& c : cases) {
        char destination[8] = "keep";
        EXPECT_EQ(readIniString(nullptr, "batch", c.key, destination, sizeof destination), c.read) << c.key;
        EXPECT_STREQ(destination, c.copied) << c.key;
    }
    // An explicit path is read as it is.
    host.WriteFile("C:\\Suite\\userinfo.ini", "[SERVER]\r\nUSER=admin\r\n");
    char user[16] = "";
    EXPECT_EQ(readIniString("C:\\Suite\\userinfo.ini", "SERVER", "USER", user, sizeof user), 5);
    EXPECT_STREQ(user, "admin");
}

}  // namespace
