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

// How one key of Expirex.ini was read, for a person who looks before a run.
struct SettingReading {
    const char* key;
    char text[10];        // the text read; empty when missing or empty
    bool missing;         // not in the file: the text used when missing applies
    bool present;         // a value was read and converted
    bool outOfRange;      // converted, but outside its range: ignored
    int32_t number;       // the conversion of the text read (or used when missing)
    int32_t low, high;    // the key's range
    int32_t afterFile;    // the field once the file is read (Initialize 1 included)
};

constexpr int SETTING_KEY_COUNT = 6;

struct SettingReadings {
    SettingReading keys[SETTING_KEY_COUNT];
};

// Reads the installation directory and Expirex.ini into cleanupSettings.
// Returns false, after writing message 14 or 15, when either is missing; an
// installation directory too long for a path under it is reported with 15
// and ERROR_FILENAME_EXCED_RANGE. With readings, also says how each key was
// read (a second look tells a missing key from an empty one).
bool ReadCleanupSettings(SettingReadings* readings = nullptr);

// Writes to standard output, one line per key, the settings in force: the
// key, the text read, the value used and, where they differ, why; a value
// that was ignored is marked "IGNORED". option is the run's option, or null.
void PrintSettingsInForce(const SettingReadings& readings, const char* option);
