/*
 * Works with the service control manager for Hostcare's night. Each call opens its own manager and
 * service handles through OwnedServiceHandle, so they close when the call returns. Every failure
 * code is returned after a status record. queryServiceState is the shared reader:
 * stopServiceAndWait polls it after the stop request, and checkDocumentServicesRunning reads it
 * for each document service. emergencyStopServices goes through disableAndStop, which runs
 * setServiceStartType and then stopServiceAndWait for each service.
 */
#include "service_checks.h"

#include "child_programs.h"
#include "common/owned_handles.h"
#include "log_writers.h"
#include "messages.h"

#include <cstdio>

namespace {

// One state reading a second, sixty seconds for a service to stop.
constexpr int STOP_SLEEPS = 60;
// With STOP_SLEEPS at 60, the stop loop reads the state up to 61 times with 60 one-second sleeps
// between them, so it waits about a minute plus the query time.
constexpr DWORD STOP_SLEEP_MS = 1000;

void record(const MaintenanceSettings& settings, const char* message, int32_t code, const char* detail) {
    writeStatusRecord(settings.rotSize, settings.generation, message, static_cast<DWORD>(code), detail);
}

// A status record whose message is one of the service formats, filled with
// the service's name.
void recordForService(const MaintenanceSettings& settings, HostcareText format, const char* name, int32_t code,
                      const char* detail) {
    // 512 bytes bound the formatted message; snprintf cuts a longer service name rather than
    // overrunning the buffer.
    char message[512];
    snprintf(message, sizeof message, hostcareText(format), name);
    record(settings, message, code, detail);
}

// Every manager handle in this file comes from here, opened on the active database with full
// access.
OwnedServiceHandle::Type openManager() {
    return OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
}

}  // namespace

int32_t queryServiceState(const MaintenanceSettings& settings, const char* name, int32_t& state) {
    OwnedServiceHandle manager(openManager());
    if (!manager.IsOpen()) {
        record(settings, hostcareText(TEXT_OTHER_ERROR), SVC_ERR_OPEN_MANAGER, "SCManager Open Error.");
        return SVC_ERR_OPEN_MANAGER;
    }
    OwnedServiceHandle service(OpenServiceA(manager.Get(), name, SERVICE_ALL_ACCESS));
    if (!service.IsOpen()) {
        // A service that does not exist is a reading, not an error: state becomes
        // SVC_STATE_NOT_INSTALLED, the result is 0, and nothing is recorded.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            state = SVC_STATE_NOT_INSTALLED;
            return 0;
        }
        // Any other open failure is recorded with the missing-service message and
        // SVC_ERR_OPEN_SERVICE.
        recordForService(settings, TEXT_SERVICE_MISSING, name, SVC_ERR_OPEN_SERVICE, "OpenService Error.");
        return SVC_ERR_OPEN_SERVICE;
    }
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service.Get(), &status)) {
        // The record names the service as missing; the caller learns that
        // the query itself failed.
        recordForService(settings, TEXT_SERVICE_MISSING, name, SVC_ERR_OPEN_SERVICE, "Service status get error.");
        return SVC_ERR_OPERATION;
    }
    DWORD current = status.dwCurrentState;
    // Windows states run from SERVICE_STOPPED (1) to SERVICE_PAUSED (7), and each is offset by
    // SVC_STATE_BASE. For example, SERVICE_RUNNING (4) gives SVC_STATE_BASE + 4. Any other value
    // becomes SVC_ERR_OPERATION while the result stays 0.
    state = current >= SERVICE_STOPPED && current <= SERVICE_PAUSED ? SVC_STATE_BASE + static_cast<int32_t>(current)
                                                                     : SVC_ERR_OPERATION;
    return 0;
}

namespace {

// Opens the manager and the named service for a change; 0, or the result
// after recording which of the two could not be opened.
int32_t openServiceRecorded(const MaintenanceSettings& settings, const char* name, OwnedServiceHandle& manager,
                            OwnedServiceHandle& service) {
    *manager.Receive() = openManager();
    if (!manager.IsOpen()) {
        record(settings, hostcareText(TEXT_OTHER_ERROR), SVC_ERR_OPEN_MANAGER, "SCManager open error.");
        return SVC_ERR_OPEN_MANAGER;
    }
    *service.Receive() = OpenServiceA(manager.Get(), name, SERVICE_ALL_ACCESS);
    if (!service.IsOpen()) {
        record(settings, hostcareText(TEXT_OTHER_ERROR), SVC_ERR_OPEN_SERVICE, "Service open error.");
        return SVC_ERR_OPEN_SERVICE;
    }
    return 0;
}

}  // namespace

int32_t setServiceStartType(const MaintenanceSettings& settings, const char* name, DWORD startType) {
    OwnedServiceHandle manager, service;
    // Both owners start empty and are filled by openServiceRecorded; whatever was opened is closed
    // when this function returns, on any path.
    if (int32_t rc = openServiceRecorded(settings, name, manager, service)) return rc;
    // SERVICE_NO_CHANGE and the null arguments leave every other setting of the service as it was.
    if (!ChangeServiceConfigA(service.Get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr)) {
        record(settings, hostcareText(TEXT_OTHER_ERROR), SVC_ERR_CHANGE_CONFIG, "Service status change error.");
        return SVC_ERR_CHANGE_CONFIG;
    }
    return 0;
}

int32_t stopServiceAndWait(const MaintenanceSettings& settings, const char* name) {
    OwnedServiceHandle manager, service;
    if (int32_t rc = openServiceRecorded(settings, name, manager, service)) return rc;
    SERVICE_STATUS status;
    if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) {
        // Refused for whatever reason, a service that was already stopped
        // included.
        recordForService(settings, TEXT_SERVICE_CANNOT_STOP, name, SVC_ERR_OPERATION, "");
        return SVC_ERR_OPERATION;
    }
    // Each pass reads the state before it sleeps, so a service that is already stopped returns at
    // once without sleeping.
    for (int sleeps = 0;; ++sleeps) {
        int32_t state = 0;
        if (queryServiceState(settings, name, state) != 0) break;
        if (state == SVC_STATE_STOPPED) return 0;
        if (sleeps == STOP_SLEEPS) break;
        Sleep(STOP_SLEEP_MS);
    }
    // Reached both on a timeout and on a failed state query; both are reported as SVC_ERR_TIMEOUT.
    recordForService(settings, TEXT_SERVICE_CANNOT_STOP, name, SVC_ERR_TIMEOUT, "");
    return SVC_ERR_TIMEOUT;
}

int checkServicesExist(const MaintenanceSettings& settings) {
    OwnedServiceHandle manager(openManager());
    if (!manager.IsOpen()) {
        record(settings, hostcareText(TEXT_OTHER_ERROR), SVC_ERR_OPEN_MANAGER, ">>SCManager");
        return 0;
    }
    // The loop ends at the first service that cannot be opened, so later names go unchecked; an
    // empty list passes with 1.
    for (int32_t i = 0; i < settings.serviceCount; ++i) {
        const char* name = settings.services[i].name;
        OwnedServiceHandle service(OpenServiceA(manager.Get(), name, SERVICE_ALL_ACCESS));
        if (service.IsOpen()) continue;
        // The record's code tells the two cases apart: not installed when the service does not
        // exist, an open error otherwise.
        int32_t code = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? SVC_STATE_NOT_INSTALLED : SVC_ERR_OPEN_SERVICE;
        recordForService(settings, TEXT_SERVICE_MISSING, name, code, ">>OpenService");
        return 0;
    }
    return 1;
}

int checkDocumentServicesRunning(const MaintenanceSettings& settings) {
    const char* services[3];
    int count = 0;
    // At most three names are gathered: the main document service when there is one, then HMX and
    // CS by their flags. This matches the array's size.
    if (const char* main = mainDocumentService(settings.productFlags)) services[count++] = main;
    if (settings.productFlags & PRODUCT_HMX) services[count++] = "BZoltHMX";
    if (settings.productFlags & PRODUCT_CS) services[count++] = "BZoltCS";
    for (int i = 0; i < count; ++i) {
        int32_t state = 0;
        // A service whose state cannot be read is passed over; the query
        // has recorded why.
        if (queryServiceState(settings, services[i], state) != 0) continue;
        if (state == SVC_STATE_RUNNING) continue;
        // Any state but running ends the check at the first such service, and not installed counts
        // among them.
        recordForService(settings, TEXT_SERVICE_WAS_STOPPED, services[i], SVC_ERR_OPEN_SERVICE,
                         "Service has already stopped. ");
        return 0;
    }
    return 1;
}

namespace {

void disableAndStop(const MaintenanceSettings& settings, const char* name) {
    int32_t rc = setServiceStartType(settings, name, SERVICE_DISABLED);
    if (rc != 0) {
        recordForService(settings, TEXT_SERVICE_CANNOT_CHANGE, name, rc, "Change status error.");
        return;  // and the service is not stopped
    }
    rc = stopServiceAndWait(settings, name);
    if (rc != 0) recordForService(settings, TEXT_SERVICE_CANNOT_STOP, name, rc, "Service stop error.");
}

}  // namespace

// The two fixed services come first. Then come the editions chosen from productFlags, with the
// main one picked by the same mainDocumentService call as in checkDocumentServicesRunning.
void emergencyStopServices(const MaintenanceSettings& settings) {
    disableAndStop(settings, "SvcBirch");
    disableAndStop(settings, "SvcAlder");
    if (const char* main = mainDocumentService(settings.productFlags)) disableAndStop(settings, main);
    if (settings.productFlags & PRODUCT_HMX) disableAndStop(settings, "BZoltHMX");
    if (settings.productFlags & PRODUCT_CS) {
        // The launcher is found through the search order of process
        // creation; whether it ran and how it ended is not examined.
        DWORD ignored = 0;
        runChildProcess("PeerLaunch.exe /Force /FinStop", ignored);
        disableAndStop(settings, "BZoltCS");
    }
}
