// Failures on demand: the nth call of a sandbox call fails with the Windows
// error a test chose, in the shape that call fails on Windows; armed in the
// process or, for a program a test starts, through HOSTCARE_SANDBOX_FAIL.
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

class FailuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.WriteSuiteRegistry();
        host.WriteFile("C:\\d\\a.txt", "0123456789");
        host.WriteFile("C:\\d\\x.ini", "[s]\r\nk=v\r\n");
    }
    void TearDown() override {
        SandboxClearFailures();
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
    }

    SandboxHost host;
};

HANDLE OpenForWriting(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Each call fails in its own shape: the failure result, and the chosen error
// where the call reports one (last error, returned status or errno).
TEST_F(FailuresTest, EachCallFailsAsOnWindowsWithTheChosenError) {
    struct Case {
        const char* call;
        DWORD error;
        // Makes the call; true when it failed with the error expected.
        std::function<bool()> failed;
    };
    auto lastError = [](DWORD expected) { return GetLastError() == expected; };
    const Case cases[] = {
        {"CreateFileA", ERROR_SHARING_VIOLATION,
         [&] { return OpenForWriting("C:\\d\\a.txt") == INVALID_HANDLE_VALUE && lastError(32); }},
        {"DeleteFileA", ERROR_ACCESS_DENIED, [&] { return !DeleteFileA("C:\\d\\a.txt") && lastError(5); }},
        {"MoveFileA", ERROR_SHARING_VIOLATION,
         [&] { return !MoveFileA("C:\\d\\a.txt", "C:\\d\\b.txt") && lastError(32); }},
        {"GetFileSize", ERROR_INVALID_HANDLE,
         [&] {
             HANDLE h = OpenForWriting("C:\\d\\a.txt");
             bool failed = GetFileSize(h, nullptr) == INVALID_FILE_SIZE && lastError(6);
             CloseHandle(h);
             return failed;
         }},
        {"SetFilePointer", ERROR_NEGATIVE_SEEK,
         [&] {
             HANDLE h = OpenForWriting("C:\\d\\a.txt");
             bool failed = SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && lastError(131);
             CloseHandle(h);
             return failed;
         }},
        {"SetEndOfFile", ERROR_DISK_FULL,
         [&] {
             HANDLE h = OpenForWriting("C:\\d\\a.txt");
             bool failed = !SetEndOfFile(h) && lastError(112);
             CloseHandle(h);
             return failed;
         }},
        {"RegOpenKeyExA", ERROR_ACCESS_DENIED,
         [&] {
             HKEY key;
             return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KELDA\\SuiteBase", 0, KEY_QUERY_VALUE, &key) == 5;
         }},
        {"RegQueryValueExA", ERROR_MORE_DATA,
         [&] {
             HKEY key;
             RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KELDA\\SuiteBase", 0, KEY_QUERY_VALUE, &key);
             char buffer[64];
             DWORD size = sizeof buffer;
             LSTATUS rc = RegQueryValueExA(key, "INSTALLDIR", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
             RegCloseKey(key);
             return rc == ERROR_MORE_DATA;
         }},
        {"GetPrivateProfileStringA", ERROR_ACCESS_DENIED,
         [&] {
             char buffer[16];
             DWORD n = GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, "C:\\d\\x.ini");
             return n == 4 && strcmp(buffer, "dflt") == 0 && lastError(5);
         }},
        {"CreateProcessA", ERROR_NOT_ENOUGH_MEMORY,
         [&] {
             host.WriteProgram("C:\\Suite\\ok.exe", "#!/bin/sh\nexit 0\n");
             char line[] = "C:\\Suite\\ok.exe";
             STARTUPINFOA startup = {};
             PROCESS_INFORMATION info = {};
             return !CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) &&
                    lastError(8);
         }},
        {"fopen", ERROR_SHARING_VIOLATION,
         [&] { return fopen("C:\\d\\a.txt", "rb") == nullptr && errno == EACCES; }},
        {"fopen", ERROR_FILE_NOT_FOUND,
         [&] { return fopen("C:\\d\\a.txt", "rb") == nullptr && errno == ENOENT; }},
        {"fread", ERROR_ACCESS_DENIED,
         [&] {
             FILE* f = fopen("C:\\d\\a.txt", "rb");
             char buffer[16];
             bool failed = fread(buffer, 1, sizeof buffer, f) == 0 && errno == EACCES;
             fclose(f);
             return failed;
         }},
        {"_unlink", ERROR_SHARING_VIOLATION,
         [&] { return _unlink("C:\\d\\a.txt") == -1 && errno == EACCES && host.Exists("C:\\d\\a.txt"); }},
        {"_findfirst", ERROR_NOT_ENOUGH_MEMORY,
         [&] {
             struct _finddata_t data;
             return _findfirst("C:\\d\\*", &data) == -1 && errno == ENOMEM;
         }},
        {"_findnext", ERROR_FILE_NOT_FOUND,
         [&] {
             struct _finddata_t data;
             intptr_t h = _findfirst("C:\\d\\*", &data);
             bool failed = _findnext(h, &data) == -1 && errno == ENOENT;
             _findclose(h);
             return failed;
         }},
        {"GetComputerNameA", ERROR_ACCESS_DENIED,
         [&] {
             char name[64];
             DWORD size = sizeof name;
             return !GetComputerNameA(name, &size) && lastError(5);
         }},
        {"OpenSCManagerA", ERROR_ACCESS_DENIED,
         [&] { return OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS) == nullptr && lastError(5); }},
        {"CloseServiceHandle", RPC_S_CALL_FAILED,
         [&] {
             SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
             bool failed = manager != nullptr && !CloseServiceHandle(manager) && lastError(RPC_S_CALL_FAILED);
             // released all the same
             return failed && !CloseServiceHandle(manager) && lastError(ERROR_INVALID_HANDLE);
         }},
        {"CoTaskMemAlloc", ERROR_NOT_ENOUGH_MEMORY, [&] { return CoTaskMemAlloc(8) == nullptr; }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SandboxFailCall(c.call, 1, c.error)) << c.call;
        SetLastError(0);
        errno = 0;
        EXPECT_TRUE(c.failed()) << c.call << " " << c.error;
        SandboxClearFailures();
    }
    EXPECT_EQ(host.ReadFile("C:\\d\\a.txt"), "0123456789");  // no failed call touched it
    EXPECT_FALSE(SandboxFailCall("NoSuchCall", 1, 5));
    EXPECT_FALSE(SandboxFailCall("DeleteFileA", 0, 5));
}

// Only the nth call fails, counted from the arming; calls before and after
// it do their work.
TEST_F(FailuresTest, OnlyTheNthCallFails) {
    for (int i = 1; i <= 4; ++i) host.WriteFile("C:\\d\\t" + std::to_string(i), "x");
    ASSERT_TRUE(SandboxFailCall("_unlink", 3, ERROR_ACCESS_DENIED));
    std::vector<int> results;
    for (int i = 1; i <= 4; ++i) results.push_back(_unlink(("C:\\d\\t" + std::to_string(i)).c_str()));
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, 0}));
    EXPECT_TRUE(host.Exists("C:\\d\\t3"));
    EXPECT_FALSE(host.Exists("C:\\d\\t4"));
}

// A disk that fills during a write: the part given reaches the file, the
// count says so, and the call fails.
TEST_F(FailuresTest, AWriteCanFailAfterPartOfItsData) {
    HANDLE h = OpenForWriting("C:\\d\\w.txt");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SandboxFailCall("WriteFile", 2, ERROR_DISK_FULL, 3));
    DWORD written = 99;
    EXPECT_TRUE(WriteFile(h, "first,", 6, &written, nullptr));
    EXPECT_FALSE(WriteFile(h, "second", 6, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(WriteFile(h, "!", 1, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(host.ReadFile("C:\\d\\w.txt"), "first,sec!");
}

// The task memory allocations count together, CoTaskMemRealloc with
// CoTaskMemAlloc, as one list's allocations.
TEST_F(FailuresTest, TaskMemoryCountsBothAllocationCalls) {
    ASSERT_TRUE(SandboxFailCall("TaskMemory", 2, ERROR_NOT_ENOUGH_MEMORY));
    void* block = CoTaskMemAlloc(8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CoTaskMemRealloc(block, 16), nullptr);
    void* again = CoTaskMemRealloc(block, 16);
    EXPECT_NE(again, nullptr);
    CoTaskMemFree(again);
}

// For a program a test starts: the variable names the failures of that
// program alone; the programs it starts do not inherit them.
TEST_F(FailuresTest, TheEnvironmentArmsAStartedProgramButNotItsChildren) {
    host.LinkProgram("C:\\Suite\\probe.exe", HOSTCARE_PROBE_PATH);
    std::string output = host.root() + "/probe.out";
    ProgramRun run = RunProgram(HOSTCARE_PROBE_PATH, {},
                                {"PROBE_OUTPUT=" + output, "PROBE_DELETE=C:\\d\\a.txt",
                                 "PROBE_CHILD=C:\\Suite\\probe.exe",
                                 "HOSTCARE_SANDBOX_FAIL=DeleteFileA:1:0x20,MoveFileA:x:1,NoSuchCall:1:5"});
    EXPECT_EQ(run.exitStatus, 0);
    std::ifstream in(output);
    std::vector<std::string> deletes;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("delete=", 0) == 0) deletes.push_back(line);
    // The program's own delete fails with the sharing violation; its child
    // then deletes the file.
    EXPECT_EQ(deletes, (std::vector<std::string>{"delete=0/32", "delete=1/0"}));
    EXPECT_FALSE(host.Exists("C:\\d\\a.txt"));
    // Entries that make no sense are named on standard error, once each.
    EXPECT_NE(run.standardError.find("\"MoveFileA:x:1\""), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("\"NoSuchCall:1:5\""), std::string::npos) << run.standardError;
}

}  // namespace

namespace {

// HOSTCARE_SANDBOX_COUNTS: at its end a program writes the calls it made per
// name of the table, and the handles it left open; its children do not.
TEST_F(FailuresTest, AStartedProgramCountsItsCallsButNotItsChildrens) {
    host.LinkProgram("C:\\Suite\\probe.exe", HOSTCARE_PROBE_PATH);
    std::string counts = host.root() + "/counts.txt";
    ProgramRun run = RunProgram(HOSTCARE_PROBE_PATH, {},
                                {"PROBE_DELETE=C:\\d\\a.txt", "PROBE_CHILD=C:\\Suite\\probe.exe",
                                 "HOSTCARE_SANDBOX_COUNTS=" + counts});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    std::string text = ReadHostFile(counts);
    EXPECT_NE(text.find("DeleteFileA 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CreateProcessA 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nhandles 0\n"), std::string::npos) << text;
}

// call:nth:kill kills the program right before that call: the call's work is
// not done, and nothing after it either.
TEST_F(FailuresTest, AStartedProgramCanBeKilledRightBeforeTheNthCall) {
    std::string output = host.root() + "/probe.out";
    std::string counts = host.root() + "/counts.txt";
    ProgramRun run = RunProgram(HOSTCARE_PROBE_PATH, {},
                                {"PROBE_OUTPUT=" + output, "PROBE_DELETE=C:\\d\\a.txt",
                                 "HOSTCARE_SANDBOX_FAIL=DeleteFileA:1:kill", "HOSTCARE_SANDBOX_COUNTS=" + counts});
    EXPECT_EQ(run.exitStatus, -1);
    EXPECT_TRUE(host.Exists("C:\\d\\a.txt"));
    EXPECT_EQ(ReadHostFile(output).find("delete="), std::string::npos);
    std::ifstream unwritten(counts);
    EXPECT_FALSE(unwritten.good());
}

}  // namespace
