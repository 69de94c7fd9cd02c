// Child processes. The command line is taken apart as Windows does it: the
// program is its first token, the arguments follow the quoting rules of the
// Microsoft C runtime, and the program file is found in the sandbox (a
// Windows path at its place, a bare name through host.ini [Host] SearchPath).
// Any executable file serves as the program: a shell script (with a "#!" line, or without, run by /bin/sh)
// can stand in for a program of the suite.
#include "sandbox_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

extern char** environ;

namespace {

struct Child {
    pid_t pid = 0;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;

    ~Child();
};

// The exit code of an ended child: its exit status; for a child killed by
// signal N, 0xC0000000 + N (a value no exit status can take).
DWORD ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 0xC0000000u + static_cast<DWORD>(WTERMSIG(status));
    return STILL_ACTIVE;
}

// Reaps the child when it has ended (or waits for it when block is set).
bool Reap(Child& child, bool block) {
    if (child.ended) return true;
    for (;;) {
        int status = 0;
        pid_t rc = waitpid(child.pid, &status, block ? 0 : WNOHANG);
        if (rc == child.pid) {
            if (!WIFEXITED(status) && !WIFSIGNALED(status)) continue;  // stopped: not an end
            child.ended = true;
            child.exitCode = ExitCodeOf(status);
            return true;
        }
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {  // no longer ours to wait for
            child.ended = true;
            child.exitCode = 0;
            return true;
        }
        return false;
    }
}

// Children whose last handle was closed while they ran: reaped later, so
// that none stays a zombie for long.
std::vector<pid_t>& Unwaited() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapUnwaited() {
    std::vector<pid_t>& pids = Unwaited();
    for (size_t i = 0; i < pids.size();) {
        int status;
        pid_t rc = waitpid(pids[i], &status, WNOHANG);
        if (rc == 0) {
            ++i;
        } else {
            pids.erase(pids.begin() + static_cast<long>(i));
        }
    }
}

Child::~Child() {
    if (!ended && !Reap(*this, false)) Unwaited().push_back(pid);
}

// A process handle or a thread handle: both stand for the child.
struct ProcessHandle : sandbox::HandleObject {
    ProcessHandle() : HandleObject(sandbox::HandleKind::Process) {}
    std::shared_ptr<Child> child;
    bool thread = false;
};

ProcessHandle* AsProcess(HANDLE handle) {
    return static_cast<ProcessHandle*>(sandbox::LookupHandle(handle, sandbox::HandleKind::Process));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool HasDirectory(const std::string& name) {
    return name.find_first_of("\\/") != std::string::npos ||
           (name.size() >= 2 && name[1] == ':');
}

// Whether the path names a file, the path matched without regard to case
// when it is not there as spelled.
bool IsFile(std::string& hostPath) {
    struct stat status;
    bool found = stat(hostPath.c_str(), &status) == 0;
    if (!found && sandbox::MatchNameCase(hostPath)) found = stat(hostPath.c_str(), &status) == 0;
    return found && !S_ISDIR(status.st_mode);
}

// Finds a file as program creation does: a name with a directory at its
// place, a bare name in the directories of host.ini [Host] SearchPath.
// windowsPath receives the Windows path found. Returns 0 or the Windows
// error code.
DWORD FindFile(const std::string& name, std::string& hostPath, std::string& windowsPath) {
    if (name.empty()) return ERROR_FILE_NOT_FOUND;
    if (HasDirectory(name)) {
        if (!sandbox::HostPath(name.c_str(), hostPath)) return ERROR_PATH_NOT_FOUND;
        struct stat status;
        int error = 0;
        if (stat(hostPath.c_str(), &status) != 0) {
            error = errno;
            if (error == ENOENT && sandbox::MatchNameCase(hostPath))
                error = stat(hostPath.c_str(), &status) == 0 ? 0 : errno;
        }
        if (error != 0) return error == ENOENT ? sandbox::MissingFileError(hostPath) : ERROR_PATH_NOT_FOUND;
        windowsPath = name;
        return 0;
    }
    std::string list;
    sandbox::HostSetting("Host", "SearchPath", list);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string directory = list.substr(start, end - start);
        start = end + 1;
        while (!directory.empty() && IsBlank(directory.back())) directory.pop_back();
        while (!directory.empty() && IsBlank(directory.front())) directory.erase(0, 1);
        if (directory.empty()) continue;
        if (!sandbox::EndsWithSeparator(directory.c_str())) directory += '\\';
        std::string candidate;
        if (sandbox::HostPath((directory + name).c_str(), candidate) && IsFile(candidate)) {
            hostPath = candidate;
            windowsPath = directory + name;
            return 0;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

// Finds the program's file. Returns 0 or the Windows error code.
DWORD FindProgram(std::string name, std::string& hostPath) {
    size_t base = name.find_last_of("\\/:");
    base = base == std::string::npos ? 0 : base + 1;
    if (!name.empty() && name.find('.', base) == std::string::npos) name += ".exe";  // as Windows does
    std::string windowsPath;
    return FindFile(name, hostPath, windowsPath);
}

DWORD SpawnError(int error, const std::string& hostPath) {
    switch (error) {
        case ENOENT: return sandbox::MissingFileError(hostPath);
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_ACCESS_DENIED;
    }
}

}  // namespace

namespace sandbox {

// The first token: quotes group blanks and are dropped; no escapes.
const char* SplitProgram(const char* p, std::string& program) {
    while (IsBlank(*p)) ++p;
    bool quoted = false;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else {
            program.push_back(*p);
        }
    }
    return p;
}

// The arguments after the first token, by the rules of the C runtime:
// blanks and tabs separate; quotes group; 2n backslashes before a quote give
// n backslashes and the quote groups, 2n+1 give n and a literal quote;
// other backslashes are literal; inside quotes a doubled quote is a literal
// quote and the quotes go on.
void SplitArguments(const char* p, std::vector<std::string>& arguments) {
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == '\0') return;
        std::string argument;
        bool quoted = false;
        while (*p && (quoted || !IsBlank(*p))) {
            size_t backslashes = 0;
            while (*p == '\\') ++backslashes, ++p;
            if (*p == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                    ++p;
                } else if (quoted && p[1] == '"') {
                    argument.push_back('"');
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                argument.append(backslashes, '\\');
                if (*p && (quoted || !IsBlank(*p))) argument.push_back(*p++);
            }
        }
        arguments.push_back(argument);
    }
}

}  // namespace sandbox

// The search of program creation (host.ini [Host] SearchPath); a search path
// of the caller's own is not offered. The extension is added to a name
// without one.
DWORD SearchPathA(LPCSTR path, LPCSTR fileName, LPCSTR extension, DWORD bufferLength, LPSTR buffer,
                  LPSTR* filePart) {
    if (path != nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = fileName;
    size_t base = name.find_last_of("\\/:");
    base = base == std::string::npos ? 0 : base + 1;
    if (extension != nullptr && name.find('.', base) == std::string::npos) name += extension;
    std::string hostPath, windowsPath;
    DWORD error = FindFile(name, hostPath, windowsPath);
    if (error != 0) {
        SetLastError(error);
        return 0;
    }
    if (windowsPath.size() + 1 > bufferLength) return static_cast<DWORD>(windowsPath.size() + 1);
    memcpy(buffer, windowsPath.c_str(), windowsPath.size() + 1);
    if (filePart != nullptr) {
        size_t slash = windowsPath.find_last_of("\\/");
        *filePart = buffer + (slash == std::string::npos ? 0 : slash + 1);
    }
    return static_cast<DWORD>(windowsPath.size());
}

// Whether a file that the system cannot execute is a script: no NUL byte in
// its first block, the test the shells make before running it themselves.
static bool LooksLikeText(const std::string& hostPath) {
    int fd = sandbox::OpenRegularFile(hostPath, O_RDONLY);
    if (fd < 0) return false;
    char block[512];
    ssize_t n = read(fd, block, sizeof block);
    close(fd);
    return n >= 0 && memchr(block, '\0', static_cast<size_t>(n)) == nullptr;
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
    (void)processAttributes;
    (void)threadAttributes;
    (void)inheritHandles;  // the sandbox's own files are never inherited
    (void)creationFlags;   // priority classes mean nothing here
    if (sandbox::FailsWithLastError("CreateProcessA")) return FALSE;
    if (startupInfo == nullptr || processInformation == nullptr ||
        (applicationName == nullptr && (commandLine == nullptr || *commandLine == '\0'))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ReapUnwaited();

    std::string token;
    const char* rest = sandbox::SplitProgram(commandLine ? commandLine : "", token);
    std::vector<std::string> arguments;
    arguments.push_back(token);
    sandbox::SplitArguments(rest, arguments);
    std::string program = applicationName ? applicationName : token;
    if (applicationName && commandLine == nullptr) arguments[0] = program;

    std::string hostPath;
    if (DWORD error = FindProgram(program, hostPath)) {
        SetLastError(error);
        return FALSE;
    }

    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    // An environment block is "NAME=value" texts, each ended by a NUL, and a
    // final NUL.
    std::vector<char*> envp;
    if (environment != nullptr) {
        for (char* e = static_cast<char*>(environment); *e; e += strlen(e) + 1) envp.push_back(e);
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (currentDirectory != nullptr) {
        std::string directory;
        if (!sandbox::HostPath(currentDirectory, directory)) {
            posix_spawn_file_actions_destroy(&actions);
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    // The child starts with no signal blocked and every signal at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, hostPath.c_str(), &actions, &attributes, argv.data(),
                         environment ? envp.data() : environ);
    if (rc == ENOEXEC && LooksLikeText(hostPath)) {
        // A script without a "#!" line runs under the shell, as a POSIX shell
        // would run it: "echo held; exit 2" in JobPause.exe serves.
        std::string shell = "/bin/sh";
        std::vector<char*> shellArgv{shell.data(), hostPath.data()};
        shellArgv.insert(shellArgv.end(), argv.begin() + 1, argv.end());
        rc = posix_spawn(&pid, shell.c_str(), &actions, &attributes, shellArgv.data(),
                         environment ? envp.data() : environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetLastError(SpawnError(rc, hostPath));
        return FALSE;
    }

    auto child = std::make_shared<Child>();
    child->pid = pid;
    auto* process = new ProcessHandle;
    process->child = child;
    auto* thread = new ProcessHandle;
    thread->child = child;
    thread->thread = true;
    processInformation->hProcess = sandbox::NewHandle(process);
    processInformation->hThread = sandbox::NewHandle(thread);
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(0);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (sandbox::FailsWithLastError("WaitForSingleObject")) return WAIT_FAILED;
    ProcessHandle* process = AsProcess(object);
    if (process == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    Child& child = *process->child;
    if (milliseconds == INFINITE) {
        Reap(child, true);
        return WAIT_OBJECT_0;
    }
    // A timed wait looks in on the child every few milliseconds of the
    // sandbox clock until it ends or the time is used up.
    int64_t end = sandbox::ClockNowMs() + milliseconds;
    for (;;) {
        if (Reap(child, false)) return WAIT_OBJECT_0;
        int64_t left = end - sandbox::ClockNowMs();
        if (left <= 0) return WAIT_TIMEOUT;
        sandbox::ClockWait(static_cast<DWORD>(left < 10 ? left : 10), -1);
    }
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (sandbox::FailsWithLastError("GetExitCodeProcess")) return FALSE;
    ProcessHandle* handle = AsProcess(process);
    if (handle == nullptr || handle->thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Reap(*handle->child, false);
    *exitCode = handle->child->exitCode;
    return TRUE;
}
