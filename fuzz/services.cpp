// The sandbox's service table: the bytes of services.txt, then the calls the
// programs make on it. A table is refused whole (ERROR_BADDB) or read, and
// a table the calls wrote back after a change reads again.
#include "fuzz/fuzz_host.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

SC_HANDLE OpenManager() { return OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS); }

// The first word of the lines that are no comment: the names to ask for.
std::vector<std::string> Names(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < text.size() && names.size() < 8;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
        size_t last = line.find_first_of(" \t\r", first);
        names.push_back(line.substr(first, last == std::string::npos ? std::string::npos : last - first));
    }
    names.push_back("NoSuchService");
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool clock = [] {
        const char ini[] = "[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n";
        WriteHostFile("host.ini", reinterpret_cast<const uint8_t*>(ini), sizeof ini - 1);
        return true;
    }();
    (void)clock;
    WriteHostFile("services.txt", data, size);
    std::error_code ignored;
    std::filesystem::remove(FuzzHost() + "/services.log", ignored);

    SC_HANDLE manager = OpenManager();
    if (manager == nullptr) {
        Check(GetLastError() == ERROR_BADDB);
        return 0;
    }
    for (const std::string& name : Names(data, size)) {
        SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
        if (service == nullptr) {
            DWORD error = GetLastError();
            Check(error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_ACCESS_DENIED ||
                  error == ERROR_INVALID_NAME || error == ERROR_BADDB);
            continue;
        }
        SERVICE_STATUS status;
        if (QueryServiceStatus(service, &status)) Check(status.dwServiceType == SERVICE_WIN32_OWN_PROCESS);
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        StartServiceA(service, 0, nullptr);
        ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    // What the calls wrote back is a table like the one read.
    manager = OpenManager();
    Check(manager != nullptr);
    CloseServiceHandle(manager);
    Check(SandboxOpenHandleCount() == 0);
    return 0;
}
