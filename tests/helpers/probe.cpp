// A small program of the sandbox for the process and clock tests: it reports
// what it was given and what it sees, one "name=value" line each, to the
// file named by PROBE_OUTPUT, and does what the environment asks:
//   PROBE_SLEEP_MS  Sleep that long, then report the time again;
//   PROBE_WAIT_MS   report "ready", wait for messages that long
//                   (MsgWaitForMultipleObjects), report the result and the
//                   first message;
//   PROBE_DELETE    DeleteFileA that Windows path, report "delete=ok/error";
//   PROBE_CHILD     start that command line (without PROBE_CHILD) and wait;
//   PROBE_EXIT      the exit code.
#include <fstream>
#include <string>

#include "platform/winapi.h"

int main(int argc, char** argv) {
    InitApplicationFramework(GetModuleHandleA(nullptr));
    const char* output = getenv("PROBE_OUTPUT");
    std::ofstream out(output ? output : "/dev/null", std::ios::app | std::ios::binary);
    for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    out << "time=" << static_cast<long long>(time(nullptr)) << "\n" << std::flush;
    if (const char* sleep = getenv("PROBE_SLEEP_MS")) {
        Sleep(static_cast<DWORD>(strtoul(sleep, nullptr, 10)));
        out << "time=" << static_cast<long long>(time(nullptr)) << "\n" << std::flush;
    }
    if (const char* wait = getenv("PROBE_WAIT_MS")) {
        out << "ready=1\n" << std::flush;
        DWORD rc = MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(strtoul(wait, nullptr, 10)),
                                             QS_ALLINPUT);
        out << "wait=" << rc << "\n";
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) out << "message=" << msg.message << "\n";
        out << std::flush;
    }
    if (const char* path = getenv("PROBE_DELETE")) {
        BOOL deleted = DeleteFileA(path);
        out << "delete=" << deleted << "/" << (deleted ? 0 : GetLastError()) << "\n" << std::flush;
    }
    if (const char* child = getenv("PROBE_CHILD")) {
        std::string line = child;
        unsetenv("PROBE_CHILD");
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            WaitForSingleObject(info.hProcess, INFINITE);
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
    const char* code = getenv("PROBE_EXIT");
    return code ? atoi(code) : 0;
}
