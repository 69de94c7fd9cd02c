#include "child_programs.h"

#include "common/owned_handles.h"
#include "common/result_codes.h"
#include "log_writers.h"
#include "messages.h"
#include "registry_readers.h"

namespace {

// JobPause and JobResume: skipped (1) when the program cannot be found or
// started; a non-zero exit code is recorded with the given message.
int runScheduleProgram(const MaintenanceSettings& settings, const char* program, const char* failureMessage) {
    Path commandLine;
    if (installPath(program, commandLine) != 0) return 1;
    DWORD exitCode = 0;
    if (!runChildProcess(commandLine.Text(), exitCode)) return 1;
    if (exitCode == 0) return 1;
    writeStatusRecord(settings.rotSize, settings.generation, failureMessage, exitCode, "");
    return 0;
}

}  // namespace

bool runChildProcess(const char* commandLine, DWORD& exitCode) {
    // CreateProcessA may write into the command line it is given.
    char line[COMMAND_BUFFER_SIZE > MAX_PATH ? COMMAND_BUFFER_SIZE : MAX_PATH] = "";
    size_t length = strlen(commandLine);
    if (length >= sizeof line) return false;
    memcpy(line, commandLine, length + 1);

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    OwnedProcess process;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, process.Receive()))
        return false;
    WaitForSingleObject(process.information.hProcess, INFINITE);
    exitCode = 0;
    GetExitCodeProcess(process.information.hProcess, &exitCode);
    return true;
}

int pauseSchedules(const MaintenanceSettings& settings) {
    return runScheduleProgram(settings, "JobPause.exe", hostcareText(TEXT_SCHEDULE_RUNNING));
}

int resumeSchedules(const MaintenanceSettings& settings) {
    return runScheduleProgram(settings, "JobResume.exe", hostcareText(TEXT_SCHEDULE_RESUME_FAILED));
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
    if (!runChildProcess(command, exitCode)) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), SUITE_ERR_REQUEST_FAILED,
                          ">>BatchStart CreateProcess");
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
