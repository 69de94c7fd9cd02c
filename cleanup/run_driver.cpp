#include "run_driver.h"

#include "catalogue.h"
#include "cleanup_settings.h"
#include "common/program_options.h"
#include "common/time_stamp.h"
#include "contracts/event_log.h"
#include "referral_check.h"
#include "run_report.h"
#include "schedule_collection.h"
#include "ticket_sweep.h"
#include "web_service_control.h"

namespace {

void ApplyOption(const char* option) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(option);
    if (_mbsicmp(text, reinterpret_cast<const unsigned char*>("/install")) == 0) {
        cleanupSettings = CleanupSettings{0, 0, 4, 1, 2500, 1};
    } else if (_mbsicmp(text, reinterpret_cast<const unsigned char*>("/tomcat")) == 0) {
        cleanupSettings.tomcat = 1;
        cleanupSettings.initialize = 0;
    } else {
        LogMessage(LoadMessage(MSG_INVALID_OPTION), option);
        NoteUnknownOption(option, "running as with no option");
    }
}

// Starts the web tier again, OakTomcatService first. OakWebService2 not
// starting is reported when this run stopped it, or the run would end as a
// success with it down; one that would not stop is still running. True when
// OakTomcatService started.
bool StartWebServices(bool webServiceStopped) {
    int32_t rc = StartSuiteService("OakTomcatService");
    if (rc != 0) LogMessage(LoadMessage(MSG_TOMCAT_START_FAILED), static_cast<unsigned>(rc));
    int32_t webRc = StartSuiteService("OakWebService2");
    if (webRc != 0 && webServiceStopped)
        LogMessage(LoadMessage(MSG_WEB_SERVICE_START_FAILED), static_cast<unsigned>(webRc));
    return rc == 0;
}

// The age limit in force, as a date a person can compare creation times with.
void PrintKeepingCutoff() {
    if (cleanupSettings.keepingLimit > 0)
        printf("cutoff\t%s\tkept: tickets created at or after this time (KeepingLimit %d)\n",
               TimeStampOf(KeepingCutoff(cleanupSettings)).text, static_cast<int>(cleanupSettings.keepingLimit));
    else
        printf("cutoff\tnone\tKeepingLimit 0: no age limit; every ticket that no job schedule references is "
               "deleted\n");
}

}  // namespace

int RunCleanup(int argc, char** argv) {
    HMODULE module = GetModuleHandleA(nullptr);
    if (!InitApplicationFramework(module)) return -1;

    // A dry run ("/whatif" anywhere on the line; the run's own option is the
    // first other argument) decides every ticket as a run would, deletes
    // nothing, changes no service, and writes its entries to standard error
    // rather than the suite's event log.
    SweepReport report;
    SweepReport* dryRun = nullptr;
    int optionIndex = 0;
    for (int i = 1; i < argc; ++i) {
        if (ClassifyOption(argv[i], "whatif") == OPTION_LOOK)
            dryRun = &report;
        else if (optionIndex == 0)
            optionIndex = i;
    }
    if (dryRun != nullptr)
        LogToStandardError();
    else
        InitEventLog(module);

    // A real run leaves its report whichever way it ends.
    RunRecord record;
    record.began = time(nullptr);
    if (optionIndex != 0) record.option = argv[optionIndex];
    auto finish = [&](int code) {
        if (dryRun == nullptr) WriteRunReport(record, code);
        return code;
    };

    cleanupSettings = CleanupSettings{0, 10, 0, 0, 2500, 1};
    LogMessage(LoadMessage(MSG_DELETION_BEGINS));
    SettingReadings readings;
    if (!ReadCleanupSettings(dryRun != nullptr ? &readings : nullptr)) {
        if (dryRun != nullptr) printf("refused\tExpirex.ini or the installation directory cannot be read: a run "
                                      "would do nothing and exit with -1\n");
        record.outcome = "refused";
        record.reason = "Expirex.ini or the installation directory cannot be read (message 14 or 15)";
        return finish(-1);
    }
    if (optionIndex != 0) ApplyOption(argv[optionIndex]);
    if (dryRun != nullptr) {
        PrintSettingsInForce(readings, optionIndex != 0 ? argv[optionIndex] : nullptr);
        PrintKeepingCutoff();
    }
    for (int i = optionIndex + 1; optionIndex != 0 && i < argc; ++i)
        if (ClassifyOption(argv[i], "whatif") != OPTION_LOOK)
            NoteUnknownOption(argv[i], "ignored (only one option is read)");

    int exitCode = 0;
    bool restartServices = true;
    // Whether this run has stopped the web tier and not yet started it again:
    // an exception must not leave the web tier down.
    bool webServicesDown = false;
    bool webServiceStopped = false;  // OakWebService2, by this run
    char** references = nullptr;
    int32_t count = 0;
    try {
        if (cleanupSettings.authReference == 1 && !CheckReferrals()) {
            if (dryRun != nullptr) printf("refused\tother servers refer to this one (see standard error): a run "
                                          "would do nothing and exit with -1\n");
            record.outcome = "refused";
            record.reason = "other servers refer to this one, or their references cannot be read (message 22 or a "
                            "registry error)";
            return finish(-1);
        }

        if (cleanupSettings.tomcat == 1) {
            int32_t state = 0;
            int32_t rc = QuerySuiteServiceState("OakTomcatService", state);
            if (rc != 0) {
                LogMessage(LoadMessage(MSG_TOMCAT_NOT_CONNECTED), static_cast<unsigned>(rc));
                record.webTier = "not stopped: the state of OakTomcatService cannot be read (" +
                                 std::to_string(rc) + ")";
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
                    record.webTier = "OakTomcatService did not stop (" + std::to_string(rc) + "); not started again";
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
                    record.webTier = "stopped";
                }
            } else {
                LogMessage(LoadMessage(MSG_TOMCAT_NOT_RUNNING));
                record.webTier = "not stopped: OakTomcatService was not running";
                restartServices = false;
            }
        }

        bool allReferencesRead = true;
        CollectScheduleReferences(&references, &count, &allReferencesRead);
        record.swept = true;
        if (!allReferencesRead)
            record.warning = "no auth ticket was deleted: the job schedules' ticket references could not all be read";
        SweepTicketStore(cleanupSettings, references, count, dryRun, !allReferencesRead);
        if (dryRun != nullptr) PrintSweepSummary(*dryRun);

        if (cleanupSettings.tomcat == 1 && restartServices) {
            webServicesDown = false;
            record.webTier = StartWebServices(webServiceStopped) ? "stopped and started again"
                                                : "stopped; OakTomcatService did not start again";
            if (cleanupSettings.watchTime > 0) WaitForTicketManager(cleanupSettings.watchTime);
        }
    } catch (...) {
        DWORD error = GetLastError();
        if (error == 0) error = 1;
        exitCode = static_cast<int>(error);
        // The web tier goes up again before the exception is reported; the
        // wait for the ticket manager is left out.
        if (webServicesDown)
            record.webTier = StartWebServices(webServiceStopped) ? "stopped and started again"
                                                : "stopped; OakTomcatService did not start again";
        LogMessage(LoadMessage(MSG_EXCEPTION), static_cast<unsigned>(error));
        record.outcome = "failed";
        record.reason = "an error ended the run: Windows error " + std::to_string(error) + " (message 9)";
    }

    ReleaseScheduleReferences(references, count);
    LogMessage(LoadMessage(MSG_DELETION_ENDED));
    return finish(exitCode);
}
