// A program of the suite in a scenario (JobPause, JobResume, the stop and
// start commands), built for the sandbox and for Windows from this one
// source. It appends one line, its name and arguments, to
// C:\Suite\scenario\night.txt and ends with the exit code that
// C:\Suite\scenario\children.ini gives it:
//
//   [SuiteCtl]          the program's name, without directory or extension
//   Exit=0              its exit code (default 0)
//   QuitParent=stop     when its first argument is this (or at every call,
//                       with "*"), a quit message is posted to the program
//                       that started it
//   QuitOnce=1          the quit message is posted once, at once, and is
//                       lost on Windows when the parent's thread has no
//                       message queue yet (see below)
//   Services=A,B,...    with the first argument "stop" it stops these
//                       services in turn, each waited for until it is
//                       stopped; with "start" it starts them in turn, each
//                       waited for until it runs; every service that does
//                       not get there adds one to the exit code; one line
//                       of the journal for each service says how it ended
//
// The quit message reaches the parent's next message wait: in the sandbox the
// signal SIGUSR1 posts it; on Windows a detached copy of this program posts
// WM_QUIT to the parent's thread as soon as that thread has a message queue
// (PostThreadMessageA fails until the thread first waits for messages).
// With QuitOnce=1 this program posts it itself, once, while its parent waits
// for it: on Windows the post fails and the message is lost; the sandbox
// keeps it (a known difference, scenario early-quit-night).
//
// On Windows the scenario runner also uses it to keep Wine's session alive
// (--hold) and to report the services' states and start types
// (--report-services NAME...).
#include "common/owned_handles.h"
#include "platform/winapi.h"

#include <string>

#ifdef _WIN32
#include <tlhelp32.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

const char settingsFile[] = "C:\\Suite\\scenario\\children.ini";
const char journalFile[] = "C:\\Suite\\scenario\\night.txt";
#ifdef _WIN32
const char postQuitOption[] = "--post-quit-to";
#endif

std::string ProgramName(const char* argv0) {
    std::string name(argv0);
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string Setting(const std::string& program, const char* key) {
    char value[256] = "";
    GetPrivateProfileStringA(program.c_str(), key, "", value, sizeof value, settingsFile);
    return value;
}

// Stops or starts one service and waits up to a minute for it to get there.
bool ControlOneService(SC_HANDLE manager, const std::string& name, bool stop) {
    OwnedServiceHandle service(
        OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS | (stop ? SERVICE_STOP : SERVICE_START)));
    if (!service.IsOpen()) return false;
    SERVICE_STATUS status;
    memset(&status, 0, sizeof status);
    DWORD wanted = stop ? SERVICE_STOPPED : SERVICE_RUNNING;
    if (!QueryServiceStatus(service.Get(), &status)) return false;
    if (status.dwCurrentState != wanted) {
        bool asked = stop ? ControlService(service.Get(), SERVICE_CONTROL_STOP, &status) != FALSE
                          : StartServiceA(service.Get(), 0, nullptr) != FALSE;
        if (!asked) return false;
    }
    for (int attempt = 0; attempt < 240; ++attempt) {
        if (!QueryServiceStatus(service.Get(), &status)) return false;
        if (status.dwCurrentState == wanted) return true;
        Sleep(250);
    }
    return false;
}

void Journal(const std::string& line) {
    OwnedFile journal(fopen(journalFile, "ab"));
    if (journal.IsOpen()) fwrite(line.data(), 1, line.size(), journal.Get());
}

int ControlServices(const std::string& list, bool stop) {
    OwnedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    int failed = 0;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        bool done = manager.IsOpen() && ControlOneService(manager.Get(), name, stop);
        if (!done) ++failed;
        Journal("  " + name + (done ? (stop ? " stopped" : " running") : " failed") + "\r\n");
    }
    return failed;
}

#ifdef _WIN32
DWORD ParentProcessId() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD self = GetCurrentProcessId(), parent = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

// Posts WM_QUIT to a thread of the process once one accepts it; gives up
// after the attempts given, 50 ms apart.
int PostQuitTo(DWORD process, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return 1;
        THREADENTRY32 entry;
        entry.dwSize = sizeof entry;
        bool posted = false, alive = false;
        for (BOOL more = Thread32First(snapshot, &entry); more && !posted; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID != process) continue;
            alive = true;
            posted = PostThreadMessageA(entry.th32ThreadID, WM_QUIT, 0, 0) != FALSE;
        }
        CloseHandle(snapshot);
        if (posted) return 0;
        if (!alive || attempt + 1 == attempts) return 1;
        Sleep(50);
    }
    return 1;
}

// Prints "name state start-type" for each service, as the sandbox's services
// table names them ("running", "auto"), for the runner's comparison.
int ReportServices(int count, char** names) {
    static const char* const states[] = {"?", "stopped", "start_pending", "stop_pending", "running",
                                         "continue_pending", "pause_pending", "paused"};
    static const char* const startTypes[] = {"boot", "system", "auto", "demand", "disabled"};
    OwnedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    for (int i = 0; i < count; ++i) {
        OwnedServiceHandle service(OpenServiceA(manager.Get(), names[i], SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
        SERVICE_STATUS status;
        memset(&status, 0, sizeof status);
        union {
            QUERY_SERVICE_CONFIGA config;
            char bytes[8192];
        } config;
        DWORD needed = 0;
        if (!service.IsOpen() || !QueryServiceStatus(service.Get(), &status) ||
            !QueryServiceConfigA(service.Get(), &config.config, sizeof config, &needed)) {
            printf("%s missing -\n", names[i]);
            continue;
        }
        DWORD state = status.dwCurrentState, start = config.config.dwStartType;
        printf("%s %s %s\n", names[i], state < 8 ? states[state] : "?", start < 5 ? startTypes[start] : "?");
    }
    return 0;
}

void QuitParent(bool once) {
    DWORD parent = ParentProcessId();
    if (parent != 0 && once) {
        PostQuitTo(parent, 1);
        return;
    }
    char self[MAX_PATH] = "";
    if (parent == 0 || GetModuleFileNameA(nullptr, self, sizeof self) == 0) return;
    std::string line = std::string("\"") + self + "\" " + postQuitOption + " " + std::to_string(parent);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}
#else
void QuitParent(bool) { kill(getppid(), SIGUSR1); }
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    if (argc == 3 && strcmp(argv[1], postQuitOption) == 0) return PostQuitTo(strtoul(argv[2], nullptr, 10), 1200);
    // Keeps Wine's session, and with it its service control manager, alive
    // while a scenario runs (the runner ends it).
    if (argc == 2 && strcmp(argv[1], "--hold") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--report-services") == 0) return ReportServices(argc - 2, argv + 2);
#endif
    if (!InitApplicationFramework(GetModuleHandleA(nullptr))) return -1;
    std::string name = ProgramName(argv[0]);
    std::string line = name;
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    Journal(line + "\r\n");
    std::string quitOn = Setting(name, "QuitParent");
    if (quitOn == "*" || (!quitOn.empty() && argc > 1 && quitOn == argv[1])) QuitParent(Setting(name, "QuitOnce") == "1");
    int failed = 0;
    std::string services = Setting(name, "Services");
    if (!services.empty() && argc > 1 && (strcmp(argv[1], "stop") == 0 || strcmp(argv[1], "start") == 0))
        failed = ControlServices(services, strcmp(argv[1], "stop") == 0);
    std::string exitCode = Setting(name, "Exit");
    return exitCode.empty() ? failed : atoi(exitCode.c_str());
}
