// hostcare-sc: the service control command of a sandbox host, with the verbs
// and the output of the Windows administrators' sc.exe, for scripts and the
// demo. It works through the sandbox's service control manager, so it reads
// and changes the host's services.txt like the programs do.
//
//   hostcare-sc query [NAME]      (without a name: every service of the table)
//   hostcare-sc start NAME
//   hostcare-sc stop NAME
//   hostcare-sc config NAME start= boot|system|auto|demand|disabled
//   hostcare-sc /?                (the usage, on standard output)
//
// Exit status 0 on success; otherwise the Windows error code, which a shell
// sees as its low eight bits (1 when those are all zero).
#include "platform/winapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns the message text sc prints for each handled code, or nullptr, for which Failed prints a
// generic "Error N." line.
const char* ErrorText(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED: return "Access is denied.";
        case ERROR_INVALID_HANDLE: return "The handle is invalid.";
        case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
        case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
        case ERROR_BADDB: return "The configuration registry database is corrupt.";
        case ERROR_INVALID_SERVICE_CONTROL: return "The requested control is not valid for this service.";
        case ERROR_SERVICE_REQUEST_TIMEOUT:
            return "The service did not respond to the start or control request in a timely fashion.";
        case ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
        case ERROR_SERVICE_DISABLED:
            return "The service cannot be started, either because it is disabled or because it has no enabled "
                   "devices associated with it.";
        case ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
        case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept control messages at this time.";
        case ERROR_SERVICE_NOT_ACTIVE: return "The service has not been started.";
        case ERROR_DATABASE_DOES_NOT_EXIST: return "The database specified does not exist.";
        case RPC_S_CALL_FAILED: return "The remote procedure call failed.";
        default: return nullptr;
    }
}

int Failed(const char* call, DWORD code) {
    printf("[SC] %s FAILED %lu:\n\n", call, static_cast<unsigned long>(code));
    const char* text = ErrorText(code);
    if (text) printf("%s\n\n", text);
    else printf("Error %lu.\n\n", static_cast<unsigned long>(code));
    // The exit status is the code's low eight bits, or 1 when those are zero. For example, 1060
    // (0x424) gives 36, and 1280 (0x500) would give 0 and so returns 1.
    return (code & 0xFF) != 0 ? static_cast<int>(code & 0xFF) : 1;
}

const char* StateName(DWORD state) {
    static const char* const names[] = {"",        "STOPPED",          "START_PENDING", "STOP_PENDING",
                                        "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
    // names is indexed by the state value itself, so entry 0 is an unused placeholder and the
    // order must match states 1 to 7. Any other value prints an empty name.
    return state >= SERVICE_STOPPED && state <= SERVICE_PAUSED ? names[state] : "";
}

void PrintStatus(const char* name, const SERVICE_STATUS& status) {
    printf("\nSERVICE_NAME: %s\n", name);
    // The type is printed in hex, padded to two places, and is named only for an own-process
    // service.
    printf("        TYPE               : %-2lx  %s\n", static_cast<unsigned long>(status.dwServiceType),
           status.dwServiceType == SERVICE_WIN32_OWN_PROCESS ? "WIN32_OWN_PROCESS" : "");
    printf("        STATE              : %lu  %s\n", static_cast<unsigned long>(status.dwCurrentState),
           StateName(status.dwCurrentState));
    // Only the stop flag is read from the status; the pausable and shutdown words are fixed text.
    printf("                                (%s, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n",
           status.dwControlsAccepted & SERVICE_ACCEPT_STOP ? "STOPPABLE" : "NOT_STOPPABLE");
    printf("        WIN32_EXIT_CODE    : %lu  (0x%lx)\n", static_cast<unsigned long>(status.dwWin32ExitCode),
           static_cast<unsigned long>(status.dwWin32ExitCode));
    printf("        SERVICE_EXIT_CODE  : %lu  (0x%lx)\n",
           static_cast<unsigned long>(status.dwServiceSpecificExitCode),
           static_cast<unsigned long>(status.dwServiceSpecificExitCode));
    printf("        CHECKPOINT         : 0x%lx\n", static_cast<unsigned long>(status.dwCheckPoint));
    printf("        WAIT_HINT          : 0x%lx\n", static_cast<unsigned long>(status.dwWaitHint));
}

const char usageText[] =
    "usage: hostcare-sc query [NAME]   (without a name: every service)\n"
    "       hostcare-sc start NAME\n"
    "       hostcare-sc stop NAME\n"
    "       hostcare-sc config NAME start= boot|system|auto|demand|disabled\n"
    "       hostcare-sc /?\n";

// A wrong command line: what is wrong, then the usage; exit status 1.
int Usage(const std::string& problem) {
    // Unlike an exiting usage function, this one only returns 1, so each caller must return its
    // result from main.
    fprintf(stderr, "hostcare-sc: %s\n%s", problem.c_str(), usageText);
    return 1;
}

bool IsHelp(const char* argument) {
    // Each spelling is compared case-insensitively, so "/HELP" and "--Help" are accepted too.
    return _stricmp(argument, "/?") == 0 || _stricmp(argument, "-?") == 0 || _stricmp(argument, "-h") == 0 ||
           _stricmp(argument, "--help") == 0 || _stricmp(argument, "/help") == 0 || _stricmp(argument, "help") == 0;
}

// The names of the services of the host's table (services.txt), in its
// order: the first word of each line that is no comment.
std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    const char* host = getenv("HOSTCARE_SANDBOX");
    // Without HOSTCARE_SANDBOX, the list is empty and a nameless query prints nothing and
    // succeeds. An unreadable services.txt also gives an empty list, because getline fails at
    // once.
    if (host == nullptr) return names;
    std::ifstream table(std::string(host) + "/services.txt");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string name;
        // Blank or whitespace-only lines fail the extraction, so name[0] is read only on a
        // non-empty word.
        if (words >> name && name[0] != ';' && name[0] != '#') names.push_back(name);
    }
    return names;
}

// The manager and the service handle of one command, closed when it ends.
struct Handles {
    // Both handles start null, so the destructor closes only what was opened, the service before
    // its manager.
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    ~Handles() {
        if (service) CloseServiceHandle(service);
        if (manager) CloseServiceHandle(manager);
    }
};

int QueryOne(SC_HANDLE manager, const char* name) {
    // Only the service handle is stored here; the manager belongs to the caller and stays null so
    // it is not closed twice.
    Handles handles;
    handles.service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    if (handles.service == nullptr) return Failed("OpenService", GetLastError());
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(handles.service, &status)) return Failed("QueryServiceStatus", GetLastError());
    PrintStatus(name, status);
    return 0;
}

// "query" without a name, as sc lists every service: each one's status.
int QueryAll() {
    Handles handles;
    handles.manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
    if (handles.manager == nullptr) return Failed("OpenSCManager", GetLastError());
    int result = 0;
    // A failing service does not stop the listing. The result keeps the last non-zero status, so
    // the exit status reflects the last failure.
    for (const std::string& name : TableNames()) {
        int rc = QueryOne(handles.manager, name.c_str());
        if (rc != 0) result = rc;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is answered before the framework is initialized, so the usage prints even when
    // initialization would fail.
    if (argc > 1 && IsHelp(argv[1])) {
        fputs(usageText, stdout);
        return 0;
    }
    if (!InitApplicationFramework(GetModuleHandleA(nullptr))) return -1;
    if (argc < 2) return Usage("a verb is needed");
    const char* verb = argv[1];
    static const char* const verbs[] = {"query", "start", "stop", "config"};
    bool known = false;
    // The verb is checked before the argument count, so a misspelt verb is reported as unknown
    // rather than as missing a name.
    for (const char* each : verbs) known = known || _stricmp(verb, each) == 0;
    if (!known) return Usage(std::string("unknown verb \"") + verb + "\"; the verbs are query, start, stop and config");
    if (_stricmp(verb, "query") == 0 && argc == 2) return QueryAll();
    if (argc < 3) return Usage(std::string(verb) + " needs the name of a service");
    const char* name = argv[2];

    DWORD access = 0;
    DWORD startType = SERVICE_NO_CHANGE;
    // Each verb asks only for the rights its calls need. Start also asks for query rights because
    // it reads the status afterwards, while stop gets its status from ControlService.
    if (_stricmp(verb, "query") == 0 && argc == 3) {
        access = SERVICE_QUERY_STATUS;
    } else if (_stricmp(verb, "start") == 0 && argc == 3) {
        access = SERVICE_START | SERVICE_QUERY_STATUS;
    } else if (_stricmp(verb, "stop") == 0 && argc == 3) {
        access = SERVICE_STOP;
    } else if (_stricmp(verb, "config") == 0 && argc == 5 && _stricmp(argv[3], "start=") == 0) {
        static const char* const types[] = {"boot", "system", "auto", "demand", "disabled"};
        // A type's index is its start-type value, so "demand" gives 3 and "disabled" gives 4. No
        // match leaves SERVICE_NO_CHANGE, which is rejected below.
        for (DWORD i = 0; i < 5; ++i)
            if (_stricmp(argv[4], types[i]) == 0) startType = i;
        if (startType == SERVICE_NO_CHANGE)
            return Usage(std::string("unknown start type \"") + argv[4] +
                         "\"; the types are boot, system, auto, demand and disabled");
        access = SERVICE_CHANGE_CONFIG;
    } else if (_stricmp(verb, "config") == 0) {
        return Usage("config needs NAME start= TYPE");
    } else {
        // This is reached only by query, start or stop with more than one name, so argc is at
        // least 4 and argv[3] exists.
        return Usage(std::string("unexpected argument \"") + argv[3] + "\" after " + verb + " " + name);
    }

    Handles handles;
    handles.manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
    if (handles.manager == nullptr) return Failed("OpenSCManager", GetLastError());
    handles.service = OpenServiceA(handles.manager, name, access);
    if (handles.service == nullptr) return Failed("OpenService", GetLastError());

    SERVICE_STATUS status = {};
    if (_stricmp(verb, "query") == 0) {
        if (!QueryServiceStatus(handles.service, &status)) return Failed("QueryServiceStatus", GetLastError());
        PrintStatus(name, status);
    } else if (_stricmp(verb, "start") == 0) {
        if (!StartServiceA(handles.service, 0, nullptr)) return Failed("StartService", GetLastError());
        // StartService returns no status, so it is queried afterwards; the state shown may still
        // be pending.
        if (!QueryServiceStatus(handles.service, &status)) return Failed("QueryServiceStatus", GetLastError());
        PrintStatus(name, status);
    } else if (_stricmp(verb, "stop") == 0) {
        // ControlService fills the status with the state after the stop request, so no separate
        // query is made.
        if (!ControlService(handles.service, SERVICE_CONTROL_STOP, &status))
            return Failed("ControlService", GetLastError());
        PrintStatus(name, status);
    } else {
        // Only the start type changes; the no-change values and null pointers leave every other
        // setting as it is.
        if (!ChangeServiceConfigA(handles.service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
            return Failed("ChangeServiceConfig", GetLastError());
        printf("[SC] ChangeServiceConfig SUCCESS\n");
    }
    return 0;
}
