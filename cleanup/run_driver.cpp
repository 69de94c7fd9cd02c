#include "run_driver.h"

#include "catalogue.h"
#include "cleanup_settings.h"
#include "contracts/event_log.h"
#include "referral_check.h"
#include "schedule_collection.h"
#include "ticket_sweep.h"
#include "web_service_control.h"

namespace {

bool IsOption(const char* argument, const char* option) {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(argument), reinterpret_cast<const unsigned char*>(option)) ==
           0;
}

void ApplyOption(const char* option) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(option);
    if (_mbsicmp(text, reinterpret_cast<const unsigned char*>("/install")) == 0) {
        cleanupSettings = CleanupSettings{0, 0, 4, 1, 2500, 1};
    } else if (_mbsicmp(text, reinterpret_cast<const unsigned char*>("/tomcat")) == 0) {
        cleanupSettings.tomcat = 1;
        cleanupSettings.initialize = 0;
    } else {
        LogMessage(LoadMessage(MSG_INVALID_OPTION), option);
    }
}

// Starts the web tier again, OakTomcatService first. OakWebService2 not
// starting is reported when this run stopped it, or the run would end as a
// success with it down; one that would not stop is still running.
void StartWebServices(bool webServiceStopped) {
    int32_t rc = StartSuiteService("OakTomcatService");
    if (rc != 0) LogMessage(LoadMessage(MSG_TOMCAT_START_FAILED), static_cast<unsigned>(rc));
    rc = StartSuiteService("OakWebService2");
    if (rc != 0 && webServiceStopped)
        LogMessage(LoadMessage(MSG_WEB_SERVICE_START_FAILED), static_cast<unsigned>(rc));
}

}  // namespace

int RunCleanup(int argc, char** argv) {
    HMODULE module = GetModuleHandleA(nullptr);
    if (!InitApplicationFramework(module)) return -1;

    // A dry run ("/whatif", then the run's own option if any) decides every
    // ticket as a run would, deletes nothing, changes no service, and writes
    // its entries to standard error rather than the suite's event log.
    SweepReport report;
    SweepReport* dryRun = nullptr;
    int optionIndex = 1;
    if (argc > 1 && IsOption(argv[1], "/whatif")) {
        dryRun = &report;
        optionIndex = 2;
        LogToStandardError();
    } else {
        InitEventLog(module);
    }

    cleanupSettings = CleanupSettings{0, 10, 0, 0, 2500, 1};
    LogMessage(LoadMessage(MSG_DELETION_BEGINS));
    if (!ReadCleanupSettings()) return -1;
    if (argc > optionIndex) ApplyOption(argv[optionIndex]);

    int exitCode = 0;
    bool restartServices = true;
    // Whether this run has stopped the web tier and not yet started it again:
    // an exception must not leave the web tier down.
    bool webServicesDown = false;
    bool webServiceStopped = false;  // OakWebService2, by this run
    char** references = nullptr;
    int32_t count = 0;
    try {
        if (cleanupSettings.authReference == 1 && !CheckReferrals()) return -1;

        if (cleanupSettings.tomcat == 1) {
            int32_t state = 0;
            int32_t rc = QuerySuiteServiceState("OakTomcatService", state);
            if (rc != 0) {
                LogMessage(LoadMessage(MSG_TOMCAT_NOT_CONNECTED), static_cast<unsigned>(rc));
                restartServices = false;
            } else if (state == SVC_STATE_RUNNING && dryRun != nullptr) {
                printf("services\tOakTomcatService\trunning\twould stop OakWebService2 and OakTomcatService, "
                       "start them again and wait for the ticket manager\n");
                restartServices = false;
            } else if (state == SVC_STATE_RUNNING) {
                rc = StopSuiteService("OakWebService2");
                webServiceStopped = rc == 0;
                if (rc != 0) LogMessage(LoadMessage(MSG_WEB_SERVICE_STOP_FAILED), static_cast<unsigned>(rc));
                rc = StopSuiteService("OakTomcatService");
                if (rc != 0) {
                    LogMessage(LoadMessage(MSG_TOMCAT_STOP_FAILED), static_cast<unsigned>(rc));
                    restartServices = false;
                    // The web tier is not restarted after the sweep: the
                    // service this run stopped goes up again now, or it
                    // would stay down until someone noticed.
                    if (webServiceStopped) {
                        rc = StartSuiteService("OakWebService2");
                        if (rc != 0) LogMessage(LoadMessage(MSG_TOMCAT_START_FAILED), static_cast<unsigned>(rc));
                    }
                } else {
                    webServicesDown = true;
                }
            } else {
                LogMessage(LoadMessage(MSG_TOMCAT_NOT_RUNNING));
                restartServices = false;
            }
        }

        bool allReferencesRead = true;
        CollectScheduleReferences(&references, &count, &allReferencesRead);
        SweepTicketStore(cleanupSettings, references, count, dryRun, !allReferencesRead);
        if (dryRun != nullptr) PrintSweepSummary(*dryRun);

        if (cleanupSettings.tomcat == 1 && restartServices) {
            webServicesDown = false;
            StartWebServices(webServiceStopped);
            if (cleanupSettings.watchTime > 0) WaitForTicketManager(cleanupSettings.watchTime);
        }
    } catch (...) {
        DWORD error = GetLastError();
        if (error == 0) error = 1;
        exitCode = static_cast<int>(error);
        // The web tier goes up again before the exception is reported; the
        // wait for the ticket manager is left out.
        if (webServicesDown) StartWebServices(webServiceStopped);
        LogMessage(LoadMessage(MSG_EXCEPTION), static_cast<unsigned>(error));
    }

    ReleaseScheduleReferences(references, count);
    LogMessage(LoadMessage(MSG_DELETION_ENDED));
    return exitCode;
}
