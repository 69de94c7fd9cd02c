// Child processes in the sandbox: the command line taken apart as Windows
// does, the program found at its place or through the search list, exit
// codes, creation failures, and no handle or descriptor left behind.
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <sstream>

namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++n;
        closedir(dir);
    }
    return n;
}

class ProcessesTest : public ::testing::Test {
protected:
    // The count is taken after the SandboxHost member is built, so whatever the host keeps open is
    // already in the baseline and TearDown sees only descriptors left behind by the calls under
    // test.
    void SetUp() override {
        descriptors = OpenDescriptors();
        host.WriteSuiteRegistry();
        host.LinkProgram("C:\\Suite\\probe.exe", HOSTCARE_PROBE_PATH);
        output = host.root() + "/probe.out";
        // The third argument 1 overwrites any value left in the environment, so the probe always
        // writes to this test's own report file, which Report reads back.
        setenv("PROBE_OUTPUT", output.c_str(), 1);
    }
    void TearDown() override {
        // Both variables are cleared so that no later test, or child it starts, inherits them; the
        // two checks then require every sandbox handle and every descriptor to be closed.
        unsetenv("PROBE_OUTPUT");
        unsetenv("PROBE_EXIT");
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }

    // Starts the command line as the programs do, waits for it and returns
    // its exit code; false (with the last error) when it cannot be created.
    bool Run(const std::string& commandLine, DWORD& exitCode, DWORD& error) {
        // The copy is needed because CreateProcessA takes a writable command-line buffer, and the
        // caller's string is const.
        std::string line = commandLine;
        STARTUPINFOA startup;
        memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info;
        memset(&info, 0, sizeof info);
        // The preset 12345 makes a failure that sets no error of its own show up as 12345, not as
        // a stale error left by an earlier call.
        SetLastError(12345);
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                            nullptr, nullptr, &startup, &info)) {
            error = GetLastError();
            // The memset above means any handle written into info before the failure would show
            // here as non-null.
            EXPECT_EQ(info.hProcess, nullptr);
            return false;
        }
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
        // Both the thread and the process handle must be closed, or TearDown's zero count of open
        // handles fails.
        EXPECT_TRUE(CloseHandle(info.hThread));
        EXPECT_TRUE(CloseHandle(info.hProcess));
        return true;
    }

    // The lines of the probe's report with the given name, and clears it.
    std::vector<std::string> Report(const std::string& name) {
        std::vector<std::string> values;
        std::ifstream in(output);
        std::string line;
        // Matching on "name=" keeps a name from matching a longer one; for example "arg" takes
        // "arg=a b" as "a b" but not a line starting "args=".
        while (std::getline(in, line))
            if (line.compare(0, name.size() + 1, name + "=") == 0) values.push_back(line.substr(name.size() + 1));
        in.close();
        // The file is removed so that each loop case reads only the lines of its own run.
        remove(output.c_str());
        return values;
    }

    SandboxHost host;
    std::string output;
    int descriptors = 0;
};

TEST_F(ProcessesTest, CommandLinesAreTakenApartByTheWindowsRules) {
    host.LinkProgram("C:\\Program Files\\Tools\\probe.exe", HOSTCARE_PROBE_PATH);
    host.LinkProgram("C:\\Tools\\Launch.exe", HOSTCARE_PROBE_PATH);
    // "表" (95 5C) ends a directory of the search list: its 0x5C is no separator.
    host.LinkProgram("C:\\\x95\x5C\\Find.exe", HOSTCARE_PROBE_PATH);
    // The list has blanks after its semicolons and starts with a directory that does not exist, so
    // "Launch.exe" is found only in the second entry, C:\Tools.
    host.WriteHostIni("[Host]\r\nSearchPath=C:\\Nowhere; C:\\Tools; C:\\\x95\x5C\r\n");
    // Worked example: in a\\\"b the three backslashes before the quote are an odd count, so they
    // give one backslash and a literal quote, yielding a\"b; an even count, as in a\\\\"b, halves
    // to two backslashes, and the quote then opens a quoted span.
    struct Case {
        const char* commandLine;
        std::vector<std::string> arguments;
    } cases[] = {
        {"C:\\Suite\\probe.exe", {}},
        {"C:\\Suite\\probe.exe a  b\tc ", {"a", "b", "c"}},
        {"C:\\Suite\\probe.exe \"a b c\" d e", {"a b c", "d", "e"}},
        {"C:\\Suite\\probe.exe \"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}},
        {"C:\\Suite\\probe.exe a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
        {"C:\\Suite\\probe.exe a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
        {"C:\\Suite\\probe.exe a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
        {"C:\\Suite\\probe.exe a\"b\"\" c d", {"ab\" c d"}},         // doubled quote inside quotes
        {"C:\\Suite\\probe.exe \"a \"\"b\"\" c\"", {"a \"b\" c"}},
        {"C:\\Suite\\probe.exe \"\" x", {"", "x"}},                  // an empty argument counts
        {"C:\\Suite\\probe.exe \"open end", {"open end"}},
        {"C:\\Suite\\probe.exe C:\\a\\ \\\\server\\x", {"C:\\a\\", "\\\\server\\x"}},
        {"\"C:\\Program Files\\Tools\\probe.exe\" /Force", {"/Force"}},
        {"  C:\\Suite\\probe /x", {"/x"}},                            // ".exe" is added
        {"Launch.exe /Force /FinStop", {"/Force", "/FinStop"}},       // found through the search list
        {"launch /q", {"/q"}},                                        // names match without case
        {"Find /y", {"/y"}},
    };
    for (const Case& c : cases) {
        // exitCode is preset to 99, so a run whose code is never written cannot pass as 0.
        DWORD exitCode = 99, error = 0;
        bool started = Run(c.commandLine, exitCode, error);
        // ASSERT ends the test at the first case that cannot start, since Report would otherwise
        // compare an empty report.
        ASSERT_TRUE(started) << c.commandLine << " error " << error;
        EXPECT_EQ(exitCode, 0u);
        EXPECT_EQ(Report("arg"), c.arguments) << c.commandLine;
    }
}

TEST_F(ProcessesTest, ExitStatusIsTheExitCode) {
    struct Case {
        const char* script;
        DWORD exitCode;
    } cases[] = {
        {"#!/bin/sh\nexit 0\n", 0},
        {"#!/bin/sh\nexit 2\n", 2},
        {"#!/bin/sh\nexit 255\n", 255},  // what a program ending with -1 gives
        {"#!/bin/sh\nkill -9 $$\n", 0xC0000009},
        {"#!/bin/sh\nkill -15 $$\n", 0xC000000F},
    };
    for (const Case& c : cases) {
        host.WriteProgram("C:\\Suite\\JobPause.exe", c.script);
        DWORD exitCode = 99, error = 0;
        ASSERT_TRUE(Run("C:\\Suite\\JobPause.exe", exitCode, error)) << c.script;
        EXPECT_EQ(exitCode, c.exitCode) << c.script;
    }
    // The probe's own exit code travels the same way.
    setenv("PROBE_EXIT", "7", 1);
    DWORD exitCode = 0, error = 0;
    ASSERT_TRUE(Run("C:\\Suite\\probe.exe", exitCode, error));
    EXPECT_EQ(exitCode, 7u);
}

TEST_F(ProcessesTest, ChildGetsTheEnvironmentAndTheSandbox) {
    host.WriteProgram("C:\\Suite\\stop.exe",
                      "#!/bin/sh\nprintf '%s|%s' \"$HOSTCARE_SANDBOX\" \"$MARK\" > \"$HOSTCARE_SANDBOX/env.txt\"\n");
    setenv("MARK", "night", 1);
    DWORD exitCode = 99, error = 0;
    ASSERT_TRUE(Run("C:\\Suite\\stop.exe", exitCode, error));
    // MARK is removed right after the run, which is safe because the child had already taken its
    // environment at creation.
    unsetenv("MARK");
    std::ifstream in(host.root() + "/env.txt");
    std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The expected text shows that HOSTCARE_SANDBOX in the child equals the host's root directory.
    EXPECT_EQ(seen, host.root() + "|night");
}

TEST_F(ProcessesTest, ProgramsThatCannotRunFailTheCreateWithTheWindowsError) {
    host.WriteFile("C:\\Suite\\plain.exe", "#!/bin/sh\nexit 0\n");  // not executable
    // The explicit length of 12 keeps the embedded NULs in the string, and splitting "\x7f" from
    // "ELF" stops the E from being read as a further hex digit of the escape.
    host.WriteProgram("C:\\Suite\\binary.exe", std::string("\x7f" "ELF\0\0garbage", 12));  // no program of this system
    host.MakeDirectory("C:\\Suite\\folder.exe");
    // With this search list, "missing.exe /x" is looked up in C:\Suite and fails with
    // file-not-found rather than path-not-found.
    host.WriteHostIni("[Host]\r\nSearchPath=C:\\Suite\r\n");
    struct Case {
        const char* commandLine;
        DWORD error;
    } cases[] = {
        {"C:\\Suite\\missing.exe", ERROR_FILE_NOT_FOUND},
        {"C:\\NoSuchDir\\JobPause.exe", ERROR_PATH_NOT_FOUND},
        {"missing.exe /x", ERROR_FILE_NOT_FOUND},
        {"C:\\Suite\\plain.exe", ERROR_ACCESS_DENIED},
        {"C:\\Suite\\folder.exe", ERROR_ACCESS_DENIED},
        {"C:\\Suite\\binary.exe", ERROR_BAD_EXE_FORMAT},
        {"\"\"", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD exitCode = 0, error = 0;
        EXPECT_FALSE(Run(c.commandLine, exitCode, error)) << c.commandLine;
        EXPECT_EQ(error, c.error) << c.commandLine;
    }
}

TEST_F(ProcessesTest, AScriptWithoutInterpreterLineRunsUnderTheShell) {
    // The script has no "#!" line, yet its exit 2 still reaches the parent.
    host.WriteProgram("C:\\Suite\\JobPause.exe", "echo held >/dev/null\nexit 2\n");
    DWORD exitCode = 0, error = 0;
    ASSERT_TRUE(Run("C:\\Suite\\JobPause.exe", exitCode, error));
    EXPECT_EQ(exitCode, 2u);
}

TEST_F(ProcessesTest, RunningChildHandlesAndStaleHandles) {
    host.WriteProgram("C:\\Suite\\slow.exe", "#!/bin/sh\nsleep 0.2\nexit 4\n");
    // CreateProcessA needs a writable buffer, so the command line is held in a char array rather
    // than a string literal.
    char line[] = "C:\\Suite\\slow.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                               nullptr, &startup, &info));
    // Right after creation, both the process handle and the thread handle count as open.
    EXPECT_EQ(SandboxOpenHandleCount(), 2u);  // the process and its thread
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(STILL_ACTIVE));
    // A zero timeout returns WAIT_TIMEOUT at once while the script is still sleeping.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(GetExitCodeProcess(info.hThread, &exitCode));  // a thread has no exit code here
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 4u);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    SetLastError(0);
    // Once the handle is closed it is stale: a second close fails with ERROR_INVALID_HANDLE, and
    // waiting on it returns WAIT_FAILED instead of blocking.
    EXPECT_FALSE(CloseHandle(info.hProcess));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
