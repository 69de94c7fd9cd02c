/*
 * Controls the suite's Windows services and waits for the ticket manager. Query, start and stop
 * each open their own manager and service handles, which owner objects close on every return.
 * Stopping sends the stop control and then polls the state through the query once a second. Each
 * pause runs in PumpingWait, which keeps dispatching the thread's window messages.
 * WaitForTicketManager copies the manager's address out of its server record and releases the
 * record. It then repeatedly creates an instance and asks for its version, with a fixed pause
 * between attempts.
 */
#include "web_service_control.h"

#include "catalogue.h"
#include "common/owned_handles.h"
#include "common/result_codes.h"
#include "contracts/server_info.h"
#include "contracts/ticket_manager.h"

#include <cstring>

namespace {

// The longest ticket manager address the wait takes, terminator included.
constexpr size_t ADDRESS_SIZE = 2048;
// One state reading a second, sixty seconds for a service to stop.
constexpr int32_t STOP_POLLS = 60;
// Four attempts with 15 seconds between them span about one minute, so WatchTime 10 gives 40
// attempts.
constexpr int32_t ATTEMPTS_PER_MINUTE = 4;
constexpr int32_t SECONDS_BETWEEN_ATTEMPTS = 15;

// Opens the manager and the service with full access: 0,
// SVC_ERR_OPEN_MANAGER or SVC_ERR_OPEN_SERVICE (the last error then tells
// why). Both owners close what they hold, whatever happens after.
int32_t OpenSuiteService(const char* name, OwnedServiceHandle& manager, OwnedServiceHandle& service) {
    *manager.Receive() = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
    // The last error still holds OpenSCManagerA's reason for the caller.
    if (!manager.IsOpen()) return SVC_ERR_OPEN_MANAGER;
    *service.Receive() = OpenServiceA(manager.Get(), name, SERVICE_ALL_ACCESS);
    // The manager handle stays open here and is closed by its owner.
    if (!service.IsOpen()) return SVC_ERR_OPEN_SERVICE;
    return 0;
}

// Traits for Owned: they give the empty value, the open test and the release of a server record.
struct ServerInfoTraits {
    using Type = KsiServerInfo*;
    static Type None() { return nullptr; }
    static bool IsOpen(Type info) { return info != nullptr; }
    static bool Close(Type info) { return KsiFreeServerAuthInfo(info) == 0; }
};

struct TicketManagerTraits {
    using Type = KATMHANDLE;
    static Type None() { return nullptr; }
    static bool IsOpen(Type instance) { return instance != nullptr; }
    static bool Close(Type instance) {
        // The result is ignored, so Close always reports success.
        KATMReleaseInstance(instance, 1);  // its result tells nothing the wait could use
        return true;
    }
};

// Copies the ticket manager's address, the text of the first entry of kind
// 1, into address. Returns 0, or the code message 18 reports: the record
// holds no usable entry of kind 1, or the text would not fit.
uint32_t CopyTicketManagerAddress(const KsiServerInfo* info, char (&address)[ADDRESS_SIZE]) {
    if (info == nullptr || info->addresses == nullptr) return SUITE_ERR_MISSING_OR_MALFORMED;
    for (int32_t i = 0; i < info->addressCount; ++i) {
        const KsiServerAddress& entry = info->addresses[i];
        // Only the first entry of kind 1 decides the outcome; a null text in that entry ends the
        // search instead of moving on.
        if (entry.kind != 1) continue;
        if (entry.text == nullptr) return SUITE_ERR_MISSING_OR_MALFORMED;
        // strnlen reads at most 2048 bytes. A length of 2048 means no terminator fits, so 2047
        // characters plus the terminator is the most that is accepted.
        size_t length = strnlen(entry.text, ADDRESS_SIZE);
        if (length >= ADDRESS_SIZE) return ERROR_INSUFFICIENT_BUFFER;
        memcpy(address, entry.text, length + 1);
        return 0;
    }
    return SUITE_ERR_MISSING_OR_MALFORMED;
}

}  // namespace

int32_t QuerySuiteServiceState(const char* name, int32_t& state) {
    OwnedServiceHandle manager, service;
    int32_t result = OpenSuiteService(name, manager, service);
    // A service that does not exist is a state, not a failure: the call returns 0 with
    // SVC_STATE_NOT_INSTALLED.
    if (result == SVC_ERR_OPEN_SERVICE && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
        state = SVC_STATE_NOT_INSTALLED;
        return 0;
    }
    if (result != 0) return result;
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service.Get(), &status)) return SVC_ERR_OPERATION;
    DWORD current = status.dwCurrentState;
    // SERVICE_STOPPED through SERVICE_PAUSED map to SVC_STATE_BASE plus the state. Any other value
    // puts SVC_ERR_OPERATION into state while the call still returns 0.
    state = current >= SERVICE_STOPPED && current <= SERVICE_PAUSED ? SVC_STATE_BASE + static_cast<int32_t>(current)
                                                                     : SVC_ERR_OPERATION;
    return 0;
}

int32_t StartSuiteService(const char* name) {
    OwnedServiceHandle manager, service;
    if (int32_t result = OpenSuiteService(name, manager, service)) return result;
    // Start does not wait for the service to reach the running state.
    return StartServiceA(service.Get(), 0, nullptr) ? 0 : SVC_ERR_OPERATION;
}

int32_t StopSuiteService(const char* name) {
    OwnedServiceHandle manager, service;
    if (int32_t result = OpenSuiteService(name, manager, service)) return result;
    SERVICE_STATUS status;
    if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) return SVC_ERR_OPERATION;
    // The state is read before each wait, which gives 61 readings and 60 one-second pauses. A
    // failed reading counts as a timeout.
    for (int32_t polls = 0;; ++polls) {
        int32_t state = 0;
        if (QuerySuiteServiceState(name, state) != 0) return SVC_ERR_TIMEOUT;
        if (state == SVC_STATE_STOPPED) return 0;
        if (polls == STOP_POLLS) return SVC_ERR_TIMEOUT;
        PumpingWait(1);
    }
}

void PumpingWait(int32_t seconds) {
    time_t deadline = time(nullptr) + seconds;
    DWORD timeout = static_cast<DWORD>(seconds) * 1000;
    for (;;) {
        // With no handles, WAIT_OBJECT_0 means input has arrived. A timeout or any other result
        // ends the wait.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT) != WAIT_OBJECT_0) return;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return;
            DispatchMessageA(&message);
        }
        time_t now = time(nullptr);
        if (now > deadline) return;
        // The remaining time is recomputed in whole seconds. For example, with 15 seconds and a
        // message at second 5, the next wait is 10000 ms.
        timeout = static_cast<DWORD>(deadline - now) * 1000;
    }
}

bool WaitForTicketManager(int32_t minutes) {
    char address[ADDRESS_SIZE];
    {
        Owned<ServerInfoTraits> info;
        int32_t result = KsiGetServerInfo(0, KSI_KIND_TICKET_MANAGER, info.Receive());
        if (result != 0) {
            LogMessage(LoadMessage(MSG_TICKET_MANAGER_CODE), static_cast<unsigned>(result));
            return false;
        }
        if (uint32_t fault = CopyTicketManagerAddress(info.Get(), address)) {
            LogMessage(LoadMessage(MSG_TICKET_MANAGER_CODE), static_cast<unsigned>(fault));
            return false;
        }
    }  // the record is released before the first attempt

    // A value of 0 minutes or less makes no attempt and ends with the log message and false.
    for (int32_t attempt = 0; attempt < minutes * ATTEMPTS_PER_MINUTE; ++attempt) {
        Owned<TicketManagerTraits> instance(KATMCreateInstance(address, 0));
        if (!instance.IsOpen()) {
            LogMessage("KATMCreateInstance Error");
            // A failed creation ends the wait at once, without a retry.
            return false;
        }
        KATMVersionInfo version;
        if (KATMGetVersion(instance.Get(), &version) == 0) {
            KATMFreeVersionInfo(&version);
            return true;
        }
        // No instance is held during the pause before the next attempt.
        instance.Close();
        PumpingWait(SECONDS_BETWEEN_ATTEMPTS);
    }
    LogMessage("OakTomcatService was not able to be begun in time.");
    return false;
}
