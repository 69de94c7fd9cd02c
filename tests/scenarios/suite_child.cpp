// A program of the suite in a scenario (JobPause, JobResume, the stop and
// start commands), built for the sandbox and for Windows from this one
// source. It appends one line, its name and arguments, to
// C:\Suite\scenario\night.txt and ends with the exit code that
// C:\Suite\scenario\children.ini gives it:
//
//   [SuiteCtl]          the program's name, without directory or extension
//   Exit=0              its exit code (default 0)
//   QuitParent=stop     when its first argument is this, a quit message is
//                       posted to the program that started it
//
// The quit message reaches the parent's next message wait: in the sandbox the
// signal SIGUSR1 posts it; on Windows a detached copy of this program posts
// WM_QUIT to the parent's thread as soon as that thread has a message queue
// (PostThreadMessageA fails until the thread first waits for messages).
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
const char postQuitOption[] = "--post-quit-to";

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
// after a minute.
int PostQuitTo(DWORD process) {
    for (int attempt = 0; attempt < 1200; ++attempt) {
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
        if (!alive) return 1;
        Sleep(50);
    }
    return 1;
}

void QuitParent() {
    DWORD parent = ParentProcessId();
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
void QuitParent() { kill(getppid(), SIGUSR1); }
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    if (argc == 3 && strcmp(argv[1], postQuitOption) == 0) return PostQuitTo(strtoul(argv[2], nullptr, 10));
#endif
    if (!InitApplicationFramework(GetModuleHandleA(nullptr))) return -1;
    std::string name = ProgramName(argv[0]);
    std::string line = name;
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    line += "\r\n";
    if (FILE* journal = fopen(journalFile, "ab")) {
        fwrite(line.data(), 1, line.size(), journal);
        fclose(journal);
    }
    std::string quitOn = Setting(name, "QuitParent");
    if (!quitOn.empty() && argc > 1 && quitOn == argv[1]) QuitParent();
    return atoi(Setting(name, "Exit").c_str());
}
