// Files through handles, with the results and error codes of Windows, and
// the computer name.
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace {

// Fixture: each test gets its own SandboxHost with C:\log already made in SetUp, and TearDown then
// requires that no sandbox handle is left open.
class WinFilesTest : public ::testing::Test {
protected:
    void SetUp() override { host.MakeDirectory("C:\\log"); }
    // SandboxOpenHandleCount must be zero at the end, so a test that leaves any handle open fails
    // even when all its own checks passed.
    void TearDown() override { EXPECT_EQ(SandboxOpenHandleCount(), 0u); }

    // Asks for read and write access. Sharing defaults to read and write but not delete, which
    // SharingBetweenHandles relies on when it tries to delete or rename a file held open this way.
    HANDLE Open(const char* path, DWORD disposition, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
        return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    SandboxHost host;
};

TEST_F(WinFilesTest, OpenAppendAndSize) {
    // Seeding the last error with 99 makes the zero check below prove that OPEN_ALWAYS on a new
    // file sets the error to 0 rather than leaving it untouched.
    SetLastError(99);
    HANDLE h = Open("C:\\log\\Hostcare.csv", OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 0u);  // a new file
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(CloseHandle(h));

    h = Open("C:\\log\\Hostcare.csv", OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A second OPEN_ALWAYS on the existing file succeeds but reports ERROR_ALREADY_EXISTS. The
    // content is kept, so seeking to FILE_END returns the earlier 3-byte length.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 3u);
    EXPECT_TRUE(WriteFile(h, "de", 2, &written, nullptr));
    DWORD high = 7;
    // high starts at 7 so the check proves GetFileSize writes the high part: 0 for a 5-byte file.
    EXPECT_EQ(GetFileSize(h, &high), 5u);
    EXPECT_EQ(high, 0u);
    // From position 5, a move of -10 would land at -5. The seek fails with
    // INVALID_SET_FILE_POINTER and ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(host.ReadFile("C:\\log\\Hostcare.csv"), "abcde");

    h = Open("C:\\log\\Hostcare.csv", CREATE_ALWAYS);  // anew, empty
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS over an existing file empties it yet still reports ERROR_ALREADY_EXISTS, as
    // OPEN_ALWAYS does.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(host.ReadFile("C:\\log\\Hostcare.csv"), "");

    h = CreateFileA("C:\\log\\Hostcare.csv", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));  // opened for reading only
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(WinFilesTest, OpenFailures) {
    // old.csv exists so that CREATE_NEW fails with ERROR_FILE_EXISTS, and so that a path going
    // through a file as if it were a directory fails with ERROR_PATH_NOT_FOUND.
    host.WriteFile("C:\\log\\old.csv", "x");
    // Each case must fail with its error: a missing parent gives path-not-found, a directory
    // opened as a file gives access-denied, and disposition 0 is rejected as an invalid parameter.
    struct Case {
        const char* path;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"C:\\nodir\\Hostcare.csv", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"C:\\nodir\\deeper\\Hostcare.csv", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"C:\\log\\missing.csv", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"C:\\log\\old.csv", CREATE_NEW, ERROR_FILE_EXISTS},
        {"C:\\log", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"C:\\log\\old.csv\\x", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"C:\\log\\x.csv", 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clearing the last error first means each checked error comes from that case's own open.
        SetLastError(0);
        EXPECT_EQ(Open(c.path, c.disposition), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // Neither OPEN_ALWAYS nor CREATE_ALWAYS creates missing parent directories.
    EXPECT_FALSE(host.Exists("C:\\nodir"));  // no directory is made
}

TEST_F(WinFilesTest, DeleteAndMove) {
    host.WriteFile("C:\\log\\Hostcare.csv", "current");
    host.WriteFile("C:\\log\\Hostcare.csv.1", "one");
    // Cases run in order and each relies on the ones before. The first move fails because .1
    // exists. Moving .1 to .2 frees .1, and the current file then moves into it. The later delete
    // of Hostcare.csv fails because it has moved, and the last delete removes .2, which holds
    // "one".
    struct Case {
        const char* from;
        const char* to;  // null: delete from
        BOOL result;
        DWORD error;
    } cases[] = {
        {"C:\\log\\Hostcare.csv", "C:\\log\\Hostcare.csv.1", FALSE, ERROR_ALREADY_EXISTS},
        {"C:\\log\\Hostcare.csv.2", "C:\\log\\Hostcare.csv.3", FALSE, ERROR_FILE_NOT_FOUND},
        {"C:\\log\\Hostcare.csv", "C:\\nodir\\Hostcare.csv.1", FALSE, ERROR_PATH_NOT_FOUND},
        {"C:\\log\\Hostcare.csv.1", "C:\\log\\Hostcare.csv.2", TRUE, 0},
        {"C:\\log\\Hostcare.csv", "C:\\log\\Hostcare.csv.1", TRUE, 0},
        {"C:\\log\\Hostcare.csv", nullptr, FALSE, ERROR_FILE_NOT_FOUND},
        {"C:\\nodir\\Hostcare.csv", nullptr, FALSE, ERROR_PATH_NOT_FOUND},
        {"C:\\log", nullptr, FALSE, ERROR_ACCESS_DENIED},
        {"C:\\log\\Hostcare.csv.2", nullptr, TRUE, 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        BOOL result = c.to ? MoveFileA(c.from, c.to) : DeleteFileA(c.from);
        EXPECT_EQ(result, c.result) << c.from;
        // The last error is checked only on failure; for successful cases the table's 0 is not
        // compared.
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error) << c.from;
        }
    }
    EXPECT_EQ(host.ReadFile("C:\\log\\Hostcare.csv.1"), "current");
    EXPECT_FALSE(host.Exists("C:\\log\\Hostcare.csv"));
    EXPECT_FALSE(host.Exists("C:\\log\\Hostcare.csv.2"));
}

TEST_F(WinFilesTest, SharingBetweenHandles) {
    HANDLE shared = Open("C:\\log\\a.csv", OPEN_ALWAYS);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    // The second open succeeds because each handle asks only for read and write access and shares
    // both.
    HANDLE second = Open("C:\\log\\a.csv", OPEN_ALWAYS);  // both share read and write
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(second));
    // Sharing only read is refused because 'shared' already holds write access.
    EXPECT_EQ(Open("C:\\log\\a.csv", OPEN_ALWAYS, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // An open file without delete sharing can be neither deleted nor renamed.
    EXPECT_FALSE(DeleteFileA("C:\\log\\a.csv"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileA("C:\\log\\a.csv", "C:\\log\\a.csv.1"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(CloseHandle(shared));
    // Once the only handle is closed, the rename goes through, so the file is now a.csv.1.
    EXPECT_TRUE(MoveFileA("C:\\log\\a.csv", "C:\\log\\a.csv.1"));
    // The handle was closed above, so the write fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(WriteFile(shared, "x", 1, nullptr, nullptr), FALSE);  // a closed handle
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // A handle with delete access that shares everything lets the file be
    // renamed, and keeps out those that would not let it be.
    HANDLE mover = CreateFileA("C:\\log\\a.csv.1", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(mover, INVALID_HANDLE_VALUE);
    // Open shares read and write but not delete, while mover already holds DELETE access, so this
    // open is refused.
    EXPECT_EQ(Open("C:\\log\\a.csv.1", OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // This handle shares delete too, so it coexists with mover, and the rename by path then
    // succeeds with both handles open.
    HANDLE reader = Open("C:\\log\\a.csv.1", OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(MoveFileA("C:\\log\\a.csv.1", "C:\\log\\a.csv.2"));
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_TRUE(CloseHandle(mover));
}

// A record's write cut short is taken back: the file is set back to a
// length and ends there.
// Read, described and deleted through one handle: the deletion removes the
// file the handle holds, never a file that has taken its name since.
TEST_F(WinFilesTest, ReadDescribeAndDeleteThroughOneHandle) {
    // Every open in this test goes to C:\log\t with OPEN_EXISTING and shares everything, so only
    // the access and flags vary.
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    auto open = [&](DWORD access, DWORD flags = 0) {
        return CreateFileA("C:\\log\\t", access, shareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    };
    // DeleteFile TRUE marks the file for deletion when this is passed to
    // SetFileInformationByHandle as FileDispositionInfo.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    struct Case {
        const char* name;
        DWORD access;
        bool readOnly;
        // In cases 1 and 2 the file is removed on the host behind the open handle. Case 2 then
        // writes a new file under the same name, which the deletion must leave in place.
        int meanwhile;  // 0 nothing, 1 deleted, 2 replaced by another file
        BOOL deleted;
        DWORD error;
        const char* left;  // the file under the name afterwards, or null
    } cases[] = {
        {"deleted", GENERIC_READ | DELETE, false, 0, TRUE, 0, nullptr},
        {"without DELETE access", GENERIC_READ, false, 0, FALSE, ERROR_ACCESS_DENIED, "ticket"},
        {"read-only", GENERIC_READ | DELETE, true, 0, FALSE, ERROR_ACCESS_DENIED, "ticket"},
        {"deleted meanwhile", GENERIC_READ | DELETE, false, 1, TRUE, 0, nullptr},
        {"replaced meanwhile", GENERIC_READ | DELETE, false, 2, TRUE, 0, "other"},
    };
    for (const Case& c : cases) {
        // Each case recreates t holding "ticket", 6 bytes, which is the size the description must
        // report.
        host.WriteFile("C:\\log\\t", "ticket");
        // Mode 0444 on the host file shows up as FILE_ATTRIBUTE_READONLY, and deleting through the
        // handle is then refused with ERROR_ACCESS_DENIED.
        if (c.readOnly) chmod(host.HostPath("C:\\log\\t").c_str(), 0444);
        HANDLE h = open(c.access);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
        BY_HANDLE_FILE_INFORMATION information{};
        ASSERT_TRUE(GetFileInformationByHandle(h, &information)) << c.name;
        EXPECT_EQ(information.nFileSizeLow, 6u) << c.name;
        EXPECT_EQ(information.nNumberOfLinks, 1u) << c.name;
        EXPECT_EQ(information.dwFileAttributes & FILE_ATTRIBUTE_READONLY, c.readOnly ? FILE_ATTRIBUTE_READONLY : 0u);
        char buffer[16] = {};
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr)) << c.name;
        EXPECT_EQ(std::string(buffer, read), "ticket") << c.name;
        if (c.meanwhile != 0) std::remove(host.HostPath("C:\\log\\t").c_str());
        if (c.meanwhile == 2) host.WriteFile("C:\\log\\t", "other");
        SetLastError(0);
        EXPECT_EQ(SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition), c.deleted)
            << c.name;
        // The last error is compared in every case, so a successful deletion must leave it at the
        // 0 set just before.
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_TRUE(CloseHandle(h));
        if (c.left == nullptr) {
            EXPECT_FALSE(host.Exists("C:\\log\\t")) << c.name;
        } else {
            EXPECT_EQ(host.ReadFile("C:\\log\\t"), c.left) << c.name;
        }
        // Restoring write permission and removing whatever is left gives the next case a fresh
        // file; in cases where the file is already gone the remove result is ignored.
        chmod(host.HostPath("C:\\log\\t").c_str(), 0644);
        std::remove(host.HostPath("C:\\log\\t").c_str());
    }

    // A link opened itself is described as a link, and its deletion removes
    // the link, not the file it names.
    host.WriteFile("C:\\log\\target", "ticket");
    // Makes t a host symbolic link to target.
    ASSERT_EQ(symlink(host.HostPath("C:\\log\\target").c_str(), host.HostPath("C:\\log\\t").c_str()), 0);
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself rather than the file it points to.
    HANDLE link = open(GENERIC_READ | DELETE, FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(link, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION information{};
    ASSERT_TRUE(GetFileInformationByHandle(link, &information));
    EXPECT_TRUE(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition));
    EXPECT_TRUE(CloseHandle(link));
    EXPECT_FALSE(host.Exists("C:\\log\\t"));
    EXPECT_EQ(host.ReadFile("C:\\log\\target"), "ticket");
}

// While a listing of a directory is open, names in that directory are found
// through it; a name elsewhere, in a directory whose name starts the same or
// below the listed one, is still the file its whole path names, and so is a
// name in the listed directory once the listing is closed.
TEST_F(WinFilesTest, NamesNearAnOpenListingAreTheFilesTheirPathsName) {
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    host.MakeDirectory("C:\\log\\sub");
    host.MakeDirectory("C:\\log2");
    host.MakeDirectory("C:\\lo");
    // One name is in the listed directory, one in a sibling whose name begins with "log", one
    // below the listed directory, and one in a directory whose name is a prefix of it. Each file
    // holds its own path, so reading it back shows which file was opened.
    const char* const paths[] = {"C:\\log\\t", "C:\\log2\\t", "C:\\log\\sub\\t", "C:\\lo\\t"};
    // The first round deletes through handles with the disposition, the second by _unlink.
    for (bool throughHandle : {true, false}) {
        for (const char* path : paths) host.WriteFile(path, path);
        struct _finddata_t entry {};
        // The listing over C:\log stays open for the whole inner loop.
        intptr_t listing = _findfirst("C:\\log\\*", &entry);
        ASSERT_NE(listing, -1);
        for (size_t i = 0; i < std::size(paths); ++i) {
            const char* path = paths[i];
            if (throughHandle) {
                HANDLE h = CreateFileA(path, GENERIC_READ | DELETE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
                // 32 bytes holds the longest path here, "C:\log\sub\t", 12 characters.
                char buffer[32] = {};
                DWORD read = 0;
                EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr)) << path;
                EXPECT_EQ(std::string(buffer, read), path);
                EXPECT_TRUE(SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
                    << path;
                EXPECT_TRUE(CloseHandle(h));
            } else {
                EXPECT_EQ(_unlink(path), 0) << path;
            }
            // After paths[i] is deleted, exactly the names after it must remain. So each deletion
            // removed its own file and no other.
            for (size_t j = 0; j < std::size(paths); ++j)
                EXPECT_EQ(host.Exists(paths[j]), j > i) << path << " then " << paths[j];
        }
        // One held across the listing's close is deleted by its path.
        host.WriteFile("C:\\log\\t", "held");
        // The handle is opened while the listing is open, and the deletion is made only after the
        // listing closes.
        HANDLE h = CreateFileA("C:\\log\\t", GENERIC_READ | DELETE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(_findclose(listing), 0);
        EXPECT_TRUE(SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_FALSE(host.Exists("C:\\log\\t"));
    }
}

// A description is the file as it is when described, even right after the
// open: a write that came between, through another handle of this program or
// by another program, shows in it.
TEST_F(WinFilesTest, ADescriptionRightAfterTheOpenShowsAWriteBetween) {
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Opens a separate write handle and writes 9 bytes from the start, growing the 6-byte "ticket"
    // to 9 bytes.
    auto writeLonger = [&] {
        HANDLE writer = CreateFileA("C:\\log\\t", GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(writer, "rewritten", 9, &written, nullptr));
        EXPECT_TRUE(CloseHandle(writer));
    };
    for (bool anotherProgram : {false, true}) {
        host.WriteFile("C:\\log\\t", "ticket");
        HANDLE h = CreateFileA("C:\\log\\t", GENERIC_READ | DELETE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        if (anotherProgram) {
            // Registers a hook that the sandbox runs before GetFileInformationByHandle; it
            // rewrites the file through the host, standing for another program. ASSERT_TRUE
            // requires the registration to return success.
            ASSERT_TRUE(SandboxBeforeCall("GetFileInformationByHandle", 1,
                                          [&] { host.WriteFile("C:\\log\\t", "rewritten"); }));
        } else {
            writeLonger();
        }
        BY_HANDLE_FILE_INFORMATION information{};
        ASSERT_TRUE(GetFileInformationByHandle(h, &information)) << anotherProgram;
        // Both rounds expect 9, not the 6 bytes the file had at the open.
        EXPECT_EQ(information.nFileSizeLow, 9u) << anotherProgram;
        // SandboxClearFailures is called after the description and before the next round.
        SandboxClearFailures();
        EXPECT_TRUE(CloseHandle(h));
        std::remove(host.HostPath("C:\\log\\t").c_str());
    }
}

TEST_F(WinFilesTest, SetEndOfFileCutsAtThePointer) {
    host.WriteFile("C:\\log\\a.csv", "keep|drop");
    HANDLE h = Open("C:\\log\\a.csv", OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // With the pointer at 4, SetEndOfFile cuts "keep|drop" to its first 4 bytes.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(host.ReadFile("C:\\log\\a.csv"), "keep");
    // This handle has read access only, so cutting the file is refused with ERROR_ACCESS_DENIED.
    h = CreateFileA("C:\\log\\a.csv", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(SetEndOfFile(h));  // opened for reading only
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(WinFilesTest, ComputerNameFromHostIniElseTheHostName) {
    char name[256];
    DWORD size = sizeof name;
    // With no host ini, the name comes from the host name. The size returned equals strlen, so it
    // leaves out the terminator, and the loop checks that the name has no lowercase letters.
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(size, strlen(name));
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, static_cast<DWORD>(MAX_COMPUTERNAME_LENGTH));
    for (const char* p = name; *p; ++p) EXPECT_FALSE(*p >= 'a' && *p <= 'z') << name;

    // Once the host ini gives a ComputerName, that value is returned, and its 9 characters are
    // reported as the size.
    host.WriteHostIni("[Host]\r\nComputerName=SUITESV01\r\n");
    size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_STREQ(name, "SUITESV01");
    EXPECT_EQ(size, 9u);
    // A size of 9 equals the name length, one byte short of the 10 needed with the terminator. The
    // call fails with ERROR_BUFFER_OVERFLOW and sets size to 10, the space it needs.
    size = 9;  // no room for the terminator
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 10u);
}

}  // namespace
