// The drive list of the disk check (which drives, which thresholds) and the
// free-space percentage. The measurement itself is tested in whole nights
// (guards_night_test.cpp).
#include "maintenance/disk_check.h"
#include "maintenance/messages.h"
#include "night_host.h"
#include "platform/sandbox/sandbox_test_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* T(HostcareText id) { return hostcareText(id); }

// C: is the host's drives/c (the installation drive); the others are
// described: two more fixed drives, a RAM disk, and drives that are never
// listed.
const char* const driveLines =
    "[Drive A]\r\nType=removable\r\n"
    "[Drive D]\r\nType=fixed\r\nTotal=1000\r\nFree=500\r\n"
    "[Drive E]\r\nType=fixed\r\nTotal=1000\r\nFree=500\r\n"
    "[Drive F]\r\nType=ramdisk\r\nTotal=1000\r\nFree=500\r\n"
    "[Drive G]\r\nType=remote\r\nTotal=1000\r\nFree=500\r\n"
    "[Drive H]\r\nType=cdrom\r\n"
    "[Drive I]\r\nType=unknown\r\n";

// "root threshold" for each entry, "(install)" after the installation drive.
std::vector<std::string> Entries(const MaintenanceSettings& settings) {
    std::vector<std::string> entries;
    for (int32_t i = 0; i < settings.driveCount; ++i) {
        const DriveEntry& e = settings.drives[i];
        entries.push_back(std::string(e.rootPath) + " " + std::to_string(e.thresholdPercent) +
                          (e.isInstallDrive ? " (install)" : ""));
    }
    return entries;
}

MaintenanceSettings Settings() {
    MaintenanceSettings settings{};
    settings.rotSize = 100;
    settings.generation = 5;
    return settings;
}

struct ListCase {
    const char* name;
    const char* drive;  // the DRIVE section's lines besides SEARCH
    std::vector<std::string> entries;
    uint32_t result = 0;
    std::vector<StatusRecord> records = {};
};

TEST(DriveList, ThresholdsGoToTheMarkedDrivesInDriveLetterOrder) {
    const std::string missing = T(TEXT_DETAIL_REGISTRY);
    const ListCase cases[] = {
        {"no COUNT: only the installation drive", "", {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"}},
        {"only the first COUNT items", "COUNT=1\r\nDISK=D,E\r\nVOLUME=20,30",
         {"C:\\ 10 (install)", "D:\\ 20", "E:\\ 0", "F:\\ 0"}},
        {"letter order, not DISK order", "COUNT=2\r\nDISK=E,D\r\nVOLUME=20,30",
         {"C:\\ 10 (install)", "D:\\ 20", "E:\\ 30", "F:\\ 0"}},
        {"the installation drive among them", "COUNT=2\r\nDISK=D,c\r\nVOLUME=20,30",
         {"C:\\ 20 (install)", "D:\\ 30", "E:\\ 0", "F:\\ 0"}},
        {"the installation drive keeps 10 for 0", "COUNT=1\r\nDISK=C\r\nVOLUME=0",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"}},
        {"the installation drive keeps 10 for a negative value", "COUNT=1\r\nDISK=C\r\nVOLUME=-5",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"}},
        {"only an item's first character counts", "COUNT=1\r\nDISK=d:\\data\r\nVOLUME=25",
         {"C:\\ 10 (install)", "D:\\ 25", "E:\\ 0", "F:\\ 0"}},
        {"items are not trimmed", "COUNT=2\r\nDISK=E, D\r\nVOLUME=25,35",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 25", "F:\\ 0"}},
        {"drives not listed mark nothing but count", "COUNT=3\r\nDISK=G,H,E,D\r\nVOLUME=40,50",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 40", "F:\\ 0"}},
        {"empty items are skipped", "COUNT=2\r\nDISK=,D,,E,\r\nVOLUME=,20,,30",
         {"C:\\ 10 (install)", "D:\\ 20", "E:\\ 30", "F:\\ 0"}},
        {"other drives take 0, negative or non-numeric values unchanged",
         "COUNT=3\r\nDISK=D,E,F\r\nVOLUME=abc,-3,7x",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ -3", "F:\\ 7"}},
        {"items run out", "COUNT=3\r\nDISK=C,D,E\r\nVOLUME=20",
         {"C:\\ 20 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"}},
        {"a RAM disk is a local drive", "COUNT=2\r\nDISK=F,D\r\nVOLUME=12,13",
         {"C:\\ 10 (install)", "D:\\ 12", "E:\\ 0", "F:\\ 13"}},
        {"COUNT 0", "COUNT=0\r\nDISK=D\r\nVOLUME=20", {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"}},
        {"COUNT not a number", "COUNT=x\r\nDISK=D\r\nVOLUME=20",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"}},
        {"no DISK", "COUNT=1\r\nVOLUME=20",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"},
         0x8004021A,
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(missing.c_str(), "DRIVE", "DISK"))}},
        {"an empty DISK", "COUNT=1\r\nDISK=\r\nVOLUME=20",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"},
         0x8004021A,
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(missing.c_str(), "DRIVE", "DISK"))}},
        {"no VOLUME: recorded, and the defaults stand", "COUNT=1\r\nDISK=D",
         {"C:\\ 10 (install)", "D:\\ 0", "E:\\ 0", "F:\\ 0"},
         0,
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(missing.c_str(), "DRIVE", "VOLUME"))}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        host.WriteHostIni(driveLines);
        host.WriteHostcareIni(std::string("[DRIVE]\r\nSEARCH=1\r\n") + c.drive + "\r\n");
        MaintenanceSettings settings = Settings();
        EXPECT_EQ(buildDriveList(settings), c.result);
        EXPECT_EQ(Entries(settings), c.entries);
        EXPECT_EQ(host.StatusRecords(), c.records);
        releaseDriveList(settings);
    }
}

TEST(DriveList, FailuresOfTheDrivesAndTheInstallationDirectory) {
    struct Case {
        const char* name;
        long failingDriveStrings;  // which call of GetLogicalDriveStringsA fails; 0: none
        const char* installDir;    // the INSTALLDIR line of the registry
        uint32_t result;
        std::vector<std::string> entries;
        std::vector<StatusRecord> records;
    } cases[] = {
        {"no length for the drive strings", 1, "\"INSTALLDIR\"=\"C:\\\\Suite\"", 0xFFFFFFFF, {},
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(T(TEXT_DETAIL_LIBRARY), ">>GetLogicalDriveStrings"))}},
        {"no drive strings", 2, "\"INSTALLDIR\"=\"C:\\\\Suite\"", 0xFFFFFFFF, {},
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(T(TEXT_DETAIL_LIBRARY), ">>GetLogicalDriveStrings"))}},
        {"installation directory unreadable", 0, "", 92, {"C:\\ 0", "D:\\ 0"},
         {Record(T(TEXT_OTHER_ERROR), 92, "Install Disk get error.")}},
        {"installation directory in lower case", 0, "\"INSTALLDIR\"=\"d:\\\\Suite\"", 0,
         {"C:\\ 0", "D:\\ 10 (install)"}, {}},
        {"installation directory on a share", 0, "\"INSTALLDIR\"=\"\\\\\\\\server\\\\Suite\"", 0,
         {"C:\\ 0", "D:\\ 0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        host.WriteHostIni("[Drive D]\r\nType=fixed\r\n");
        if (c.failingDriveStrings > 0) SandboxFailCall("GetLogicalDriveStringsA", c.failingDriveStrings, ERROR_NOT_READY);
        host.WriteRegistry(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n") + c.installDir +
                           "\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                           "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
        MaintenanceSettings settings = Settings();
        EXPECT_EQ(buildDriveList(settings), c.result);
        EXPECT_EQ(Entries(settings), c.entries);
        EXPECT_EQ(host.StatusRecords(), c.records);
        releaseDriveList(settings);
        SandboxClearFailures();
    }
}

// As first written the list was built in two passes (count the local
// drives, then fill that many entries), so a drive that changed its type in
// between left entries unfilled or was written past the list's end. One
// pass asks each drive's type once.
TEST(DriveList, ADriveChangingItsTypeIsAskedOnceAndListedWhole) {
    for (const char* types : {"fixed,remote", "remote,fixed"}) {
        SCOPED_TRACE(types);
        NightHost host;
        host.WriteHostIni(std::string("[Drive D]\r\nType=") + types + "\r\n[Drive E]\r\nType=fixed\r\n");
        MaintenanceSettings settings = Settings();
        ASSERT_EQ(buildDriveList(settings), 0u);
        std::vector<std::string> expected = {"C:\\ 10 (install)", "E:\\ 0"};
        if (std::string(types) == "fixed,remote") expected.insert(expected.begin() + 1, "D:\\ 0");
        EXPECT_EQ(Entries(settings), expected);
        EXPECT_EQ(GetDriveTypeA("D:\\"), static_cast<UINT>(std::string(types) == "fixed,remote" ? DRIVE_REMOTE
                                                                                                : DRIVE_FIXED));
        releaseDriveList(settings);
        SandboxClearFailures();
    }
}

// As first written the percentage was free * 100 / total in 64 bits, which
// wraps around for drives beyond 184 petabytes (and gives nonsense long
// before any such drive for free bytes reported beyond the total).
TEST(FreeSpacePercent, TruncatedAndWithoutOverflowForAny64BitSizes) {
    const uint64_t most = UINT64_MAX;
    struct Case {
        uint64_t free, total;
        int32_t percent;
    } cases[] = {
        {9, 100, 9},
        {10, 100, 10},
        {999, 10000, 9},  // 9.99 %
        {0, 1, 0},
        {1, 1, 100},
        {most, most, 100},
        {most / 10, most, 9},  // 9.99999...: a naive product would have wrapped
        {most / 10 + 1, most, 10},
        {most - 1, most, 99},
        {most / 100 * 15, most, 14},
        {3, 2, 150},            // more free than total, as a drive may claim
        {most, 1, INT32_MAX},   // stops at the end of the range
        {most, 3, INT32_MAX},
        {2147483647, 100, 2147483647},
    };
    for (const Case& c : cases) {
        int32_t percent = -1;
        EXPECT_TRUE(freeSpacePercent(c.free, c.total, percent)) << c.free << "/" << c.total;
        EXPECT_EQ(percent, c.percent) << c.free << "/" << c.total;
    }
    int32_t untouched = -7;
    EXPECT_FALSE(freeSpacePercent(5, 0, untouched));
    EXPECT_EQ(untouched, -7);
}

}  // namespace
