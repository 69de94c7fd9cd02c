// The maintenance run: one night of the suite's services, from the start
// event to the process exit code.
#pragma once

// Location numbers of the run's event log entries: each tells the step
// that wrote the entry.
constexpr int LOCATION_RUN_START = 34;
constexpr int LOCATION_LOAD_SETTINGS = 39;
constexpr int LOCATION_PAUSE_SCHEDULES = 45;
constexpr int LOCATION_SERVICES_EXIST = 51;
constexpr int LOCATION_DOCUMENT_SERVICES_RUNNING = 57;
constexpr int LOCATION_DISK_SPACE = 81;
constexpr int LOCATION_CONNECTED_USERS = 90;
constexpr int LOCATION_STOP_COMMAND = 99;
constexpr int LOCATION_START_COMMAND = 139;
constexpr int LOCATION_RUN_END = 147;

// Performs one maintenance run. Returns the process exit code: 0 when the
// run completed, -1 when a step failed.
int runMaintenance();
