// Failures on demand: a test makes the nth call of one of the sandbox's calls
// fail with a Windows error it chooses, to reach the programs' error paths
// that a well-behaved host never takes; or has something done right before
// that call (another program changing a file at that moment). Armed in the test's own process
// through sandbox_test_hooks.h, or for a program the test starts through the
// environment variable HOSTCARE_SANDBOX_FAIL (see docs/sandbox.md).
#include "sandbox_internal.h"
#include "sandbox_test_hooks.h"

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Every call that can be made to fail. "TaskMemory" counts CoTaskMemAlloc and
// CoTaskMemRealloc together: the allocations of one growing list.
const char* const failingCalls[] = {
    // files through handles
    "CreateFileA", "WriteFile", "SetFilePointer", "SetEndOfFile", "GetFileSize", "GetFileAttributesExA",
    "DeleteFileA", "MoveFileA", "MoveFileExA", "FlushFileBuffers", "ReadFile", "GetFileInformationByHandle",
    "SetFileInformationByHandle",
    // processes and waits
    "CreateProcessA", "WaitForSingleObject", "GetExitCodeProcess", "MsgWaitForMultipleObjects",
    // registry, profile files, the host
    "RegOpenKeyExA", "RegQueryValueExA", "RegQueryInfoKeyA", "RegEnumValueA", "GetPrivateProfileStringA",
    "GetComputerNameA", "IsWow64Process", "MultiByteToWideChar", "WideCharToMultiByte",
    // drives
    "GetLogicalDriveStringsA", "GetDiskFreeSpaceExA",
    // services
    "OpenSCManagerA", "OpenServiceA", "QueryServiceStatus", "ControlService", "StartServiceA",
    "ChangeServiceConfigA", "CloseServiceHandle",
    // the C runtime
    "fopen", "fread", "_fstat", "_findfirst", "_findnext", "_unlink",
    // COM task memory
    "CoTaskMemAlloc", "CoTaskMemRealloc", "TaskMemory",
};

bool IsFailingCall(const std::string& name) {
    for (const char* call : failingCalls)
        if (name == call) return true;
    return false;
}

struct Armed {
    std::string call;
    long callsLeft;  // the call that brings this to 0 fails (or acts)
    DWORD error;
    DWORD part;
    std::function<void()> action;  // when set: done before the call, which then works
    bool kill = false;             // the process is killed right before the call
};

std::vector<Armed>& ArmedFailures() {
    static std::vector<Armed> armed;
    return armed;
}

bool environmentRead = false;

// The calls made, per name of the table, for HOSTCARE_SANDBOX_COUNTS.
std::map<std::string, long>& CallCounts() {
    static std::map<std::string, long> counts;
    return counts;
}

std::string& CountsFile() {
    static std::string file;
    return file;
}

// At the program's end: one line "call count" per call name used, then
// "handles n", the handles still open. Written whole or not at all, so that a
// reader never sees half a list.
void WriteCounts() {
    std::string text;
    for (const auto& entry : CallCounts()) text += entry.first + " " + std::to_string(entry.second) + "\n";
    text += "handles " + std::to_string(SandboxOpenHandleCount()) + "\n";
    std::string partial = CountsFile() + ".part";
    FILE* file = ::fopen(partial.c_str(), "w");
    if (file == nullptr) return;
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0 || !written || rename(partial.c_str(), CountsFile().c_str()) != 0)
        fprintf(stderr, "HOSTCARE_SANDBOX_COUNTS: the counts could not be written to %s\n", CountsFile().c_str());
}

// One entry of HOSTCARE_SANDBOX_FAIL: "call:nth:error" or
// "call:nth:error:part", numbers decimal or 0x hexadecimal.
bool ParseEntry(const std::string& entry, Armed& armed) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t colon = entry.find(':', start);
        fields.push_back(entry.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (fields.size() < 3 || fields.size() > 4 || !IsFailingCall(fields[0])) return false;
    bool kill = fields.size() == 3 && fields[2] == "kill";
    if (kill) fields[2] = "0";
    unsigned long numbers[3] = {0, 0, 0};
    for (size_t i = 1; i < fields.size(); ++i) {
        char* end = nullptr;
        errno = 0;
        numbers[i - 1] = strtoul(fields[i].c_str(), &end, 0);
        if (fields[i].empty() || *end != '\0' || errno != 0 || numbers[i - 1] > 0xFFFFFFFFul) return false;
    }
    if (numbers[0] == 0) return false;
    armed = Armed{fields[0], static_cast<long>(numbers[0]), static_cast<DWORD>(numbers[1]),
                  static_cast<DWORD>(numbers[2]), nullptr, kill};
    return true;
}

// The variable is read once, at the first call that could fail, and then
// removed: it is meant for the program it was given to, not for the
// programs that this one starts.
void ReadEnvironment() {
    if (environmentRead) return;
    environmentRead = true;
    sandbox::callsWatched = false;  // until the variables ask for more
    // Like the failures, the counts are the business of the program they were
    // given to; its children do not inherit the variable.
    const char* countsFile = getenv("HOSTCARE_SANDBOX_COUNTS");
    if (countsFile != nullptr && *countsFile != '\0') {
        CountsFile() = countsFile;
        // The tables the counts read are made before the writer is registered,
        // so that they are still there when it runs at exit.
        CallCounts();
        SandboxOpenHandleCount();
        atexit(WriteCounts);
        sandbox::callsWatched = true;
    }
    unsetenv("HOSTCARE_SANDBOX_COUNTS");
    const char* value = getenv("HOSTCARE_SANDBOX_FAIL");
    if (value == nullptr) return;
    std::string list = value;
    unsetenv("HOSTCARE_SANDBOX_FAIL");
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string entry = list.substr(start, comma - start);
        start = comma + 1;
        if (entry.empty()) continue;
        Armed armed;
        if (ParseEntry(entry, armed)) {
            ArmedFailures().push_back(armed);
            sandbox::callsWatched = true;
        } else {
            fprintf(stderr,
                    "HOSTCARE_SANDBOX_FAIL: \"%s\" is not call:nth:error[:part] or call:nth:kill of a call that can fail\n",
                    entry.c_str());
        }
    }
}

}  // namespace

namespace sandbox {

uint64_t callNumber = 0;
// True until the environment has been read, then while any call is watched:
// counts asked for, or a failure or an action armed.
bool callsWatched = true;

uint64_t CallNumber() {
    return callNumber;
}

bool WatchedCallFails(const char* call, DWORD& error, DWORD* part, const char* group) {
    ReadEnvironment();
    if (!callsWatched) return false;
    if (!CountsFile().empty()) {
        ++CallCounts()[call];
        if (group != nullptr) ++CallCounts()[group];
    }
    std::vector<Armed>& armed = ArmedFailures();
    if (armed.empty()) return false;
    bool fails = false;
    std::vector<std::function<void()>> actions;
    for (size_t i = 0; i < armed.size();) {
        Armed& entry = armed[i];
        if (entry.call != call && (group == nullptr || entry.call != group)) {
            ++i;
            continue;
        }
        if (--entry.callsLeft > 0) {
            ++i;
            continue;
        }
        if (entry.kill) {
            // As an administrator's kill or a power cut: no buffer flushed, no
            // handler run, the handles left as they are.
            kill(getpid(), SIGKILL);
        }
        if (entry.action) {
            actions.push_back(std::move(entry.action));
        } else if (!fails) {
            fails = true;
            error = entry.error;
            if (part) *part = entry.part;
        }
        armed.erase(armed.begin() + static_cast<long>(i));
    }
    sandbox::callsWatched = !CountsFile().empty() || !armed.empty();
    // Done once the table is settled: an action may make calls of its own.
    for (auto& action : actions) action();
    if (!actions.empty()) ++callNumber;
    return fails;
}

int ErrnoFromWindowsError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_DISK_FULL: return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_HANDLE: return EINVAL;
        default: return EACCES;  // access denied, sharing violation, a lock, ...
    }
}

}  // namespace sandbox

bool SandboxFailCall(const char* call, long nth, DWORD error, DWORD part) {
    ReadEnvironment();
    if (call == nullptr || nth <= 0 || !IsFailingCall(call)) return false;
    ArmedFailures().push_back(Armed{call, nth, error, part, nullptr});
    sandbox::callsWatched = true;
    return true;
}

bool SandboxBeforeCall(const char* call, long nth, std::function<void()> action) {
    ReadEnvironment();
    if (call == nullptr || nth <= 0 || !IsFailingCall(call) || !action) return false;
    ArmedFailures().push_back(Armed{call, nth, 0, 0, std::move(action)});
    sandbox::callsWatched = true;
    return true;
}

void SandboxClearFailures(void) {
    ReadEnvironment();
    ArmedFailures().clear();
    sandbox::callsWatched = !CountsFile().empty();
}
