// Failures on demand: a test makes the nth call of one of the sandbox's calls
// fail with a Windows error it chooses, to reach the programs' error paths
// that a well-behaved host never takes; or has something done right before
// that call (another program changing a file at that moment). Armed in the test's own process
// through sandbox_test_hooks.h, or for a program the test starts through the
// environment variable HOSTCARE_SANDBOX_FAIL (see docs/sandbox.md).
#include "sandbox_internal.h"
#include "sandbox_test_hooks.h"

#include <functional>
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
};

std::vector<Armed>& ArmedFailures() {
    static std::vector<Armed> armed;
    return armed;
}

bool environmentRead = false;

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
    unsigned long numbers[3] = {0, 0, 0};
    for (size_t i = 1; i < fields.size(); ++i) {
        char* end = nullptr;
        errno = 0;
        numbers[i - 1] = strtoul(fields[i].c_str(), &end, 0);
        if (fields[i].empty() || *end != '\0' || errno != 0 || numbers[i - 1] > 0xFFFFFFFFul) return false;
    }
    if (numbers[0] == 0) return false;
    armed = Armed{fields[0], static_cast<long>(numbers[0]), static_cast<DWORD>(numbers[1]),
                  static_cast<DWORD>(numbers[2]), nullptr};
    return true;
}

// The variable is read once, at the first call that could fail, and then
// removed: it is meant for the program it was given to, not for the
// programs that this one starts.
void ReadEnvironment() {
    if (environmentRead) return;
    environmentRead = true;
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
        } else {
            fprintf(stderr, "HOSTCARE_SANDBOX_FAIL: \"%s\" is not call:nth:error[:part] of a call that can fail\n",
                    entry.c_str());
        }
    }
}

}  // namespace

namespace sandbox {

namespace {
uint64_t callNumber = 0;
}  // namespace

uint64_t CallNumber() {
    return callNumber;
}

bool CallFails(const char* call, DWORD& error, DWORD* part, const char* group) {
    ++callNumber;
    ReadEnvironment();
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
        if (entry.action) {
            actions.push_back(std::move(entry.action));
        } else if (!fails) {
            fails = true;
            error = entry.error;
            if (part) *part = entry.part;
        }
        armed.erase(armed.begin() + static_cast<long>(i));
    }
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
    return true;
}

bool SandboxBeforeCall(const char* call, long nth, std::function<void()> action) {
    ReadEnvironment();
    if (call == nullptr || nth <= 0 || !IsFailingCall(call) || !action) return false;
    ArmedFailures().push_back(Armed{call, nth, 0, 0, std::move(action)});
    return true;
}

void SandboxClearFailures(void) {
    ReadEnvironment();
    ArmedFailures().clear();
}
