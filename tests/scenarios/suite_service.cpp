// A service of the suite in a scenario under Wine (Windows build only): a
// program that the service control manager runs as any service registered
// with it (sc create NAME binPath= "...\ScenarioService.exe [STOP_SECONDS]").
// It reports running as soon as it starts, and on a stop control reports
// stop pending for STOP_SECONDS (default 0) before it stops. In the sandbox
// the host's services table stands in for such services.
#include "platform/winapi.h"

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
DWORD stopSeconds = 0;

void Report(DWORD state, DWORD waitHint) {
    SERVICE_STATUS status;
    memset(&status, 0, sizeof status);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control != SERVICE_CONTROL_STOP) return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR
                                                                                        : ERROR_CALL_NOT_IMPLEMENTED;
    Report(SERVICE_STOP_PENDING, stopSeconds * 1000 + 1000);
    SetEvent(stopEvent);
    return NO_ERROR;
}

void WINAPI Main(DWORD, LPSTR*) {
    // An own-process service: the name given here is not looked at.
    statusHandle = RegisterServiceCtrlHandlerExA("", Control, nullptr);
    if (statusHandle == nullptr) return;
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_RUNNING, 0);
    WaitForSingleObject(stopEvent, INFINITE);
    Sleep(stopSeconds * 1000);
    CloseHandle(stopEvent);
    Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) stopSeconds = static_cast<DWORD>(strtoul(argv[1], nullptr, 10));
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, Main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
