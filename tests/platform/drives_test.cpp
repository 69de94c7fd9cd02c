// The host's drives: the drive strings in letter order, the types of
// described and undescribed drives, and the free space figures.
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <string>
#include <vector>

namespace {

// Asks once with a zero-size buffer for the size needed, fills a buffer of that size with 'x' so
// any unwritten byte shows, and expects the second call to return one less than the size (the
// count without the last NUL). For "C:\" and "D:\" the size is 9 and the count 8. The walk stops
// at the empty string that ends the list.
std::vector<std::string> DriveStrings() {
    DWORD needed = GetLogicalDriveStringsA(0, nullptr);
    std::vector<char> buffer(needed, 'x');
    DWORD written = GetLogicalDriveStringsA(needed, buffer.data());
    EXPECT_EQ(written, needed - 1);
    EXPECT_EQ(buffer.back(), '\0');
    std::vector<std::string> roots;
    for (const char* p = buffer.data(); *p != '\0'; p += strlen(p) + 1) roots.push_back(p);
    return roots;
}

// One free-space query: its result, its last error and the three byte counts, which stay zero when
// the call fails.
struct Space {
    BOOL ok;
    DWORD error;
    unsigned long long available, total, free;
};

Space FreeSpace(const char* path) {
    ULARGE_INTEGER available{}, total{}, free{};
    // Cleared first, so a call that succeeds reports 0 here rather than an error left by an
    // earlier call.
    SetLastError(0);
    BOOL ok = GetDiskFreeSpaceExA(path, &available, &total, &free);
    return {ok, GetLastError(), available.QuadPart, total.QuadPart, free.QuadPart};
}

// Uses a lower-case section letter (z), a type in mixed case (RamDisk), sizes with suffixes and an
// unreadable Free, so each test below sees how those are read.
const char* const describedHost =
    "[Host]\r\nComputerName=SUITESV01\r\n"
    "[Drive z]\r\nType=remote\r\nTotal=2T\r\nFree=1T\r\n"
    "[Drive D]\r\nType=fixed\r\nTotal=1000\r\nFree=99\r\nAvailable=10\r\n"
    "[Drive E]\r\nType=cdrom\r\n"
    "[Drive R]\r\nType=RamDisk\r\nTotal=64MB\r\nFree=unreadable\r\n"
    "[Drive F]\r\nType=removable\r\n"
    "[Drive G]\r\nType=unknown\r\n";

TEST(Drives, ListedInLetterOrderWithTheirTypes) {
    SandboxHost host;  // has drives/c
    host.MakeDirectory("H:\\data");
    host.WriteHostIni(describedHost);
    // C comes from drives/c, H only from the directory just made, and the rest from the sections;
    // the list is sorted by letter whatever the order and case in the file.
    EXPECT_EQ(DriveStrings(),
              (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "F:\\", "G:\\", "H:\\", "R:\\", "Z:\\"}));
    const struct {
        const char* root;
        UINT type;
    } types[] = {{"C:\\", DRIVE_FIXED},     {"c:/", DRIVE_FIXED},    {"D:\\", DRIVE_FIXED},
                 {"E:\\", DRIVE_CDROM},     {"F:\\", DRIVE_REMOVABLE}, {"G:\\", DRIVE_UNKNOWN},
                 {"H:\\", DRIVE_FIXED},     {"R:\\", DRIVE_RAMDISK}, {"Z:\\", DRIVE_REMOTE},
                 {"Q:\\", DRIVE_NO_ROOT_DIR}, {"C:", DRIVE_NO_ROOT_DIR}, {"C:\\Suite\\", DRIVE_NO_ROOT_DIR},
                 {"", DRIVE_NO_ROOT_DIR}};
    for (const auto& t : types) EXPECT_EQ(GetDriveTypeA(t.root), t.type) << t.root;
}

TEST(Drives, ADriveDescribedWithSeveralTypesChangesFromQueryToQuery) {
    SandboxHost host;
    host.WriteHostIni("[Drive F]\r\nType=removable, fixed\r\n");
    // Each query takes the next type in the list and then keeps the last one. The letter's case
    // does not start the list again.
    EXPECT_EQ(GetDriveTypeA("F:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_EQ(GetDriveTypeA("f:\\"), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeA("F:\\"), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(DriveStrings(), (std::vector<std::string>{"C:\\", "F:\\"}));
}

TEST(Drives, TooSmallABufferGetsTheSizeNeededAndIsLeftAlone) {
    SandboxHost host;
    host.WriteHostIni("[Drive D]\r\nType=fixed\r\n");
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // Eight bytes is one short of the nine needed, so the call returns nine and leaves the buffer
    // alone. With nine bytes it returns eight.
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof buffer, buffer), 9u);  // "C:\", "D:\" and the final NUL
    EXPECT_EQ(buffer[0], 'x');
    char fits[9];
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof fits, fits), 8u);
    EXPECT_EQ(std::string(fits, 9), std::string("C:\\\0D:\\\0\0", 9));
}

TEST(Drives, FailuresOnDemandHaveTheCallsShape) {
    SandboxHost host;
    SandboxFailCall("GetLogicalDriveStringsA", 2, ERROR_NOT_ENOUGH_MEMORY);
    SandboxFailCall("GetDiskFreeSpaceExA", 1, ERROR_NOT_READY);
    // The first call is only the size query, so it still works. The second call is the one armed
    // to fail: it returns 0 with the chosen error. The third works again.
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 5u);  // "C:\\", its NUL and the last NUL
    char buffer[5];
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof buffer, buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof buffer, buffer), 4u);
    Space c = FreeSpace("C:\\");
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_TRUE(FreeSpace("C:\\").ok);
}

TEST(Drives, DescribedFiguresAreReturnedAsWritten) {
    SandboxHost host;
    host.WriteHostIni(describedHost);
    Space d = FreeSpace("D:\\");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.total, 1000u);
    EXPECT_EQ(d.free, 99u);
    EXPECT_EQ(d.available, 10u);
    Space z = FreeSpace("Z:\\");
    ASSERT_TRUE(z.ok);
    // A T suffix multiplies by 2^40.
    EXPECT_EQ(z.total, 2ULL << 40);
    EXPECT_EQ(z.free, 1ULL << 40);
    EXPECT_EQ(z.available, 1ULL << 40);  // Available defaults to Free
}

TEST(Drives, FreeSpaceFailuresCarryWindowsErrors) {
    SandboxHost host;
    host.WriteHostIni(describedHost);
    const struct {
        const char* path;
        DWORD error;
    } cases[] = {
        {"R:\\", ERROR_NOT_READY},            // Free=unreadable
        {"E:\\", ERROR_NOT_READY},            // no figures and no directory: no medium
        {"Q:\\", ERROR_PATH_NOT_FOUND},       // no such drive
        {"C:\\no\\such\\", ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share\\", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        Space s = FreeSpace(c.path);
        EXPECT_FALSE(s.ok) << c.path;
        EXPECT_EQ(s.error, c.error) << c.path;
    }
}

TEST(Drives, AnUndescribedDriveIsMeasuredFromTheFileSystemBeneathIt) {
    SandboxHost host;
    host.MakeDirectory("C:\\Suite");
    struct statvfs real;
    // The expected total is the size of the file system that holds drives/c.
    ASSERT_EQ(statvfs((host.root() + "/drives/c").c_str(), &real), 0);
    Space c = FreeSpace("C:\\Suite");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.total, static_cast<unsigned long long>(real.f_blocks) * real.f_frsize);
    EXPECT_GT(c.free, 0u);
    EXPECT_LE(c.free, c.total);
    EXPECT_LE(c.available, c.free);
}

TEST(Drives, InvalidFiguresAreReportedAndLeaveTheDriveMeasuredFromItsDirectory) {
    SandboxHost host;
    // "12X" has an unknown suffix, so C is measured from its directory. D has a Total but no Free
    // and no directory. E's figure of 2^34 terabytes is 2^74 bytes.
    host.WriteHostIni("[Drive C]\r\nTotal=12X\r\nFree=1\r\n[Drive D]\r\nTotal=100\r\n"
                      "[Drive E]\r\nTotal=17179869184T\r\nFree=1\r\n");
    EXPECT_TRUE(FreeSpace("C:\\").ok);   // measured from drives/c
    EXPECT_FALSE(FreeSpace("D:\\").ok);  // Total without Free, and no directory
    EXPECT_FALSE(FreeSpace("E:\\").ok);  // beyond 64 bits
    // The type still comes from the section even though its figures were refused.
    EXPECT_EQ(GetDriveTypeA("D:\\"), static_cast<UINT>(DRIVE_FIXED));
}

}  // namespace
