// CleanupSettings: the six integers that steer one cleanup run, and the
// reader of Expirex.ini.
#pragma once

#include <cstdint>

struct CleanupSettings {
    int32_t tomcat;         // 1: stop the web services around the sweep
    int32_t watchTime;      // minutes to wait for the ticket manager; 0: no wait
    int32_t keepingLimit;   // age limit in days; 0: no age limit
    int32_t initialize;     // 1: initial-run mode of the sweep
    int32_t initializeCnt;  // entry count a directory needs in initial-run mode
    int32_t authReference;  // 1: run the referral check
};

// Process-wide: set by the run driver and the settings reader, then handed
// to the steps that read it.
extern CleanupSettings cleanupSettings;

// Reads the installation directory and Expirex.ini into cleanupSettings.
// Returns false, after writing message 14 or 15, when either is missing; an
// installation directory too long for a path under it is reported with 15
// and ERROR_FILENAME_EXCED_RANGE.
bool ReadCleanupSettings();
