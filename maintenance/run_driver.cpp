#include "run_driver.h"

#include "child_programs.h"
#include "disk_check.h"
#include "log_writers.h"
#include "maintenance_settings.h"
#include "messages.h"
#include "night_report.h"
#include "registry_readers.h"
#include "service_checks.h"
#include "user_check.h"

namespace {

void writeRunFailure(int location) {
    noteNightFailure(location);
    writeEventLogEntry(EVENT_ID_FAILURE, 0, location, HOSTCARE_SOURCE_NAME,
                       hostcareText(TEXT_RESTART_FAILED));
}

// Starts Expirex and waits for it. Neither a failed start nor a non-zero
// exit code ends the run: both are only recorded.
void runTicketCleanup(const MaintenanceSettings& settings) {
    Path commandLine;
    if (installPath("Expirex.exe", commandLine) != 0) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_EXPIREX_NOT_STARTED), 0,
                          hostcareText(TEXT_DETAIL_NO_PATH));
        return;
    }
    DWORD exitCode = 0;
    ChildRun run = runChildProcess(commandLine.Text(), exitCode);
    if (run == CHILD_NOT_CREATED) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_EXPIREX_NOT_STARTED), 0,
                          hostcareText(TEXT_DETAIL_START_FAILED));
        return;
    }
    // An end that cannot be read is a failure, with the last error as code.
    if (run != CHILD_EXITED)
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_EXPIREX_FAILED), exitCode,
                          run == CHILD_WAIT_FAILED ? ">>Expirex WaitForSingleObject" : ">>Expirex GetExitCodeProcess");
    else if (exitCode != 0)
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_EXPIREX_FAILED), exitCode,
                          "");
}

// Ends the run after the schedules were paused: they are resumed first.
int failAfterPause(const MaintenanceSettings& settings, int location) {
    writeRunFailure(location);
    resumeSchedules(settings);
    return -1;
}

int runSteps(MaintenanceSettings& settings) {
    if (loadSettings(settings) != 0) {
        writeRunFailure(LOCATION_LOAD_SETTINGS);
        return -1;
    }
    if (pauseSchedules(settings) != 1) {
        // Nothing was paused, so nothing is resumed.
        writeRunFailure(LOCATION_PAUSE_SCHEDULES);
        return -1;
    }

    if (checkServicesExist(settings) != 1) return failAfterPause(settings, LOCATION_SERVICES_EXIST);
    if (checkDocumentServicesRunning(settings) != 1)
        return failAfterPause(settings, LOCATION_DOCUMENT_SERVICES_RUNNING);
    if (settings.diskSearch == 1 && checkDiskSpace(settings) != 1) {
        // A drive too full to go on: the document services are disabled and
        // stopped before the night ends.
        emergencyStopServices(settings);
        return failAfterPause(settings, LOCATION_DISK_SPACE);
    }
    if (checkUsersAndStopCabinets(settings) != 1) return failAfterPause(settings, LOCATION_CONNECTED_USERS);

    if (runBatchCommand(settings, BATCH_STOP_COMMAND) != 1) return failAfterPause(settings, LOCATION_STOP_COMMAND);
    waitMinutes(settings, WAIT_SLEEP_MINUTES);
    runTicketCleanup(settings);
    if (runBatchCommand(settings, BATCH_START_COMMAND) != 1) return failAfterPause(settings, LOCATION_START_COMMAND);

    resumeSchedules(settings);
    writeEventLogEntry(EVENT_ID_INFORMATION, 0, LOCATION_RUN_END, HOSTCARE_SOURCE_NAME,
                       hostcareText(TEXT_RESTART_END));
    writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_RESTART_END), 0, "");
    return 0;
}

}  // namespace

int runMaintenance() {
    MaintenanceSettings settings{};
    writeEventLogEntry(EVENT_ID_INFORMATION, 0, LOCATION_RUN_START, HOSTCARE_SOURCE_NAME,
                       hostcareText(TEXT_RESTART_BEGIN));
    time_t began = time(nullptr);
    int exitCode = runSteps(settings);
    writeNightReport(settings, began, exitCode);
    releaseSettings(settings);
    return exitCode;
}
