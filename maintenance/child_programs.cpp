#include "child_programs.h"

#include "common/owned_handles.h"
#include "common/result_codes.h"
#include "log_writers.h"
#include "messages.h"
#include "registry_readers.h"

#include <string>

namespace {

// Whether JobPause has held the schedules and JobResume has not yet been
// asked to let them go.
bool schedulesHeld = false;

// The detail of a child whose end or exit code could not be read: the step
// and the call that failed.
std::string lostChildDetail(const char* step, ChildRun run) {
    return std::string(">>") + step + (run == CHILD_WAIT_FAILED ? " WaitForSingleObject" : " GetExitCodeProcess");
}

}  // namespace

ChildRun runChildProcess(const char* commandLine, DWORD& exitCode) {
    // CreateProcessA may write into the command line it is given.
    char line[COMMAND_BUFFER_SIZE > MAX_PATH ? COMMAND_BUFFER_SIZE : MAX_PATH] = "";
    size_t length = strlen(commandLine);
    if (length >= sizeof line) return CHILD_NOT_CREATED;
    memcpy(line, commandLine, length + 1);

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    OwnedProcess process;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, process.Receive()))
        return CHILD_NOT_CREATED;
    // A child whose end or exit code cannot be read did not succeed: the
    // last error takes the place of its exit code.
    if (WaitForSingleObject(process.information.hProcess, INFINITE) != WAIT_OBJECT_0) {
        exitCode = GetLastError();
        return CHILD_WAIT_FAILED;
    }
    exitCode = 0;
    if (!GetExitCodeProcess(process.information.hProcess, &exitCode)) {
        exitCode = GetLastError();
        return CHILD_EXIT_CODE_UNREAD;
    }
    return CHILD_EXITED;
}

int pauseSchedules(const MaintenanceSettings& settings) {
    schedulesHeld = false;
    // Skipped when JobPause cannot be named or started.
    Path commandLine;
    if (installPath("JobPause.exe", commandLine) != 0) return 1;
    DWORD exitCode = 0;
    ChildRun run = runChildProcess(commandLine.Text(), exitCode);
    if (run == CHILD_NOT_CREATED) return 1;
    if (run != CHILD_EXITED) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), exitCode,
                          lostChildDetail("JobPause", run).c_str());
        // JobPause may have held the schedules before its end was lost: they
        // are let go before the run is given up.
        schedulesHeld = true;
        resumeSchedules(settings);
        return 0;
    }
    if (exitCode == 0) {
        schedulesHeld = true;
        return 1;
    }
    writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_SCHEDULE_RUNNING), exitCode, "");
    return 0;
}

int resumeSchedules(const MaintenanceSettings& settings) {
    bool held = schedulesHeld;
    schedulesHeld = false;
    // Schedules that JobPause held stay paused when JobResume cannot be
    // named or started: the record tells the morning's reader so.
    Path commandLine;
    int rc = installPath("JobResume.exe", commandLine);
    if (rc != 0) {
        if (!held) return 1;
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_SCHEDULE_RESUME_FAILED),
                          static_cast<DWORD>(rc), ">>JobResume path");
        return 0;
    }
    DWORD exitCode = 0;
    ChildRun run = runChildProcess(commandLine.Text(), exitCode);
    if (run == CHILD_NOT_CREATED) {
        if (!held) return 1;
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_SCHEDULE_RESUME_FAILED),
                          SUITE_ERR_REQUEST_FAILED, ">>JobResume CreateProcess");
        return 0;
    }
    if (run != CHILD_EXITED) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_SCHEDULE_RESUME_FAILED), exitCode,
                          lostChildDetail("JobResume", run).c_str());
        return 0;
    }
    if (exitCode == 0) return 1;
    writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_SCHEDULE_RESUME_FAILED), exitCode, "");
    return 0;
}

int runBatchCommand(const MaintenanceSettings& settings, int which) {
    const char* command = which == BATCH_STOP_COMMAND    ? settings.stopCommand
                          : which == BATCH_START_COMMAND ? settings.startCommand
                                                         : nullptr;
    if (command == nullptr) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), SUITE_ERR_REQUEST_FAILED,
                          ">>BatchStart parameter");
        return 0;
    }
    DWORD exitCode = 0;
    ChildRun run = runChildProcess(command, exitCode);
    if (run == CHILD_NOT_CREATED) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), SUITE_ERR_REQUEST_FAILED,
                          ">>BatchStart CreateProcess");
        return 0;
    }
    if (run != CHILD_EXITED) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), exitCode,
                          lostChildDetail("BatchStart", run).c_str());
        return 0;
    }
    if (exitCode == 0) return 1;
    writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), exitCode,
                      ">>BatchStart");
    return 0;
}

void waitMinutes(const MaintenanceSettings& settings, int minutes) {
    if (minutes <= 0) minutes = settings.sleepMinutes;
    DWORD timeout = static_cast<DWORD>(minutes) * 60000u;
    time_t end = time(nullptr) + static_cast<time_t>(minutes) * 60;
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
        if (result == WAIT_TIMEOUT) return;
        if (result != WAIT_OBJECT_0) {
            writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), 0,
                              ">>SleepTimes");
            return;
        }
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), 0,
                                  ">>SleepTimes");
                return;
            }
            DispatchMessageA(&message);
        }
        time_t now = time(nullptr);
        if (now >= end) return;
        timeout = static_cast<DWORD>(end - now) * 1000u;
    }
}
