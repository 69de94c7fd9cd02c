// The child programs of a maintenance run (the schedule hold programs and
// the configured stop and start commands) and the timed wait.
#pragma once

#include "maintenance_settings.h"

// How a child of the run went.
enum ChildRun {
    CHILD_EXITED,            // it ended; exitCode holds its exit code
    CHILD_NOT_CREATED,       // it could not be created
    CHILD_WAIT_FAILED,       // the wait for its end failed; exitCode holds the last error
    CHILD_EXIT_CODE_UNREAD,  // its exit code could not be read; exitCode holds the last error
};

// Starts a command line the one way every child of the run is started (the
// program is the line's first token, no inherited handles, normal priority,
// the caller's environment and directory), waits for it without a time limit
// and reads its exit code.
ChildRun runChildProcess(const char* commandLine, DWORD& exitCode);

// Runs JobPause. 1: go on (also when it cannot be found or started);
// 0: a schedule is running, or how JobPause ended cannot be read (recorded),
// and the run must be given up.
int pauseSchedules(const MaintenanceSettings& settings);

// Runs JobResume. 1: resumed or skipped; 0: it failed, recorded. When the
// schedules were held by this run's JobPause, a JobResume that cannot be
// named or started is a failure too.
int resumeSchedules(const MaintenanceSettings& settings);

// The commands of runBatchCommand.
enum BatchCommand { BATCH_STOP_COMMAND = 0, BATCH_START_COMMAND = 1 };

// Runs the stop command or the start command (a BatchCommand; any other
// value is recorded as a bad selector). 1: it ran and exited with 0;
// 0: failure, recorded.
int runBatchCommand(const MaintenanceSettings& settings, int which);

// The minutes of waitMinutes that stand for the settings' sleepMinutes.
constexpr int WAIT_SLEEP_MINUTES = 0;

// Waits the given minutes (0 or less: sleepMinutes) while serving the
// thread's message queue; a quit message ends the wait early.
void waitMinutes(const MaintenanceSettings& settings, int minutes);
