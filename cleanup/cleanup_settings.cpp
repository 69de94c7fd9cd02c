#include "cleanup_settings.h"

#include "catalogue.h"
#include "common/owned_handles.h"
#include "common/registry.h"
#include "common/result_codes.h"

CleanupSettings cleanupSettings;

namespace {

struct SettingKey {
    const char* key;
    const char* textWhenMissing;
    int32_t low;
    int32_t high;
    int32_t CleanupSettings::*field;
};

// In reading order.
const SettingKey settingKeys[] = {
    {"Tomcat", "0", 0, 1, &CleanupSettings::tomcat},
    {"WatchTime", "10", 0, 60, &CleanupSettings::watchTime},
    {"KeepingLimit", "0", 0, 99, &CleanupSettings::keepingLimit},
    {"Initialize", "0", 0, 1, &CleanupSettings::initialize},
    {"InitializeCnt", "0", 0, 5000, &CleanupSettings::initializeCnt},
    {"AuthReference", "1", 0, 1, &CleanupSettings::authReference},
};

}  // namespace

bool ReadCleanupSettings() {
    Path path;
    RegistryStep failedStep = RegistryStep::OpenKey;
    LSTATUS rc = ReadInstallDirectory(path, failedStep);
    // The settings path would not fit: refuse rather than read a cut path.
    if (rc == ERROR_SUCCESS && !path.Append("\\Expirex.ini")) rc = ERROR_FILENAME_EXCED_RANGE;
    if (rc != ERROR_SUCCESS) {
        LogMessage(LoadMessage(MSG_INSTALL_PATH_ERROR), static_cast<unsigned>(rc));
        return false;
    }

    OwnedListing search;
    if (!search.Open(path.Text())) {
        LogMessage(LoadMessage(MSG_SETTINGS_FILE_ERROR), static_cast<unsigned>(SUITE_ERR_MISSING_OR_MALFORMED));
        return false;
    }
    search.Close();

    // The file can vanish or be locked between the listing and the reads: a
    // read that fails gives the text for a missing key, and a KeepingLimit of
    // 0 would delete every ticket not referenced. So the values are taken
    // only when every read found the file (a missing key reports "file not
    // found", a value cut to the buffer "more data").
    CleanupSettings read = cleanupSettings;
    for (const SettingKey& setting : settingKeys) {
        char value[10] = {};
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetPrivateProfileStringA("TICKET_CLEANUP", setting.key, setting.textWhenMissing,
                                                value, sizeof value, path.Text());
        DWORD error = GetLastError();
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_MORE_DATA) {
            LogMessage(LoadMessage(MSG_SETTINGS_FILE_ERROR), static_cast<unsigned>(error));
            return false;
        }
        if (length == 0) continue;  // present but empty: the driver's value stands
        int32_t number = atoi(value);
        if (number >= setting.low && number <= setting.high) read.*setting.field = number;
    }
    cleanupSettings = read;
    if (cleanupSettings.initialize == 1) {
        cleanupSettings.tomcat = 0;
        cleanupSettings.watchTime = 0;
    }
    return true;
}
