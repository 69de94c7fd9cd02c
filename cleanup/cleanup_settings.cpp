#include "cleanup_settings.h"

#include "catalogue.h"
#include "contracts/event_log.h"
#include "install_directory.h"

CleanupSettings cleanupSettings;

namespace {

constexpr unsigned long NO_SUCH_SETTING = 0x8004021A;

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
    char* installDir = nullptr;
    LSTATUS rc = ReadInstallDirectory("SOFTWARE\\KELDA\\SuiteBase", "INSTALLDIR", "INSTALLDIR", &installDir);
    if (rc != ERROR_SUCCESS) {
        WriteEventLog(1, LoadMessage(15), static_cast<unsigned>(rc));
        return false;
    }

    static const char settingsName[] = "\\Expirex.ini";
    char path[MAX_PATH] = {};
    size_t length = strlen(installDir);
    if (length + sizeof settingsName > sizeof path) {
        // The settings path would not fit: refuse rather than read a cut path.
        free(installDir);
        WriteEventLog(1, LoadMessage(15), static_cast<unsigned>(INSTALL_PATH_TOO_LONG));
        return false;
    }
    memcpy(path, installDir, length);
    memcpy(path + length, settingsName, sizeof settingsName);
    free(installDir);

    struct _finddata_t found;
    intptr_t search = _findfirst(path, &found);
    if (search == -1) {
        WriteEventLog(1, LoadMessage(14), static_cast<unsigned>(NO_SUCH_SETTING));
        return false;
    }
    _findclose(search);

    for (const SettingKey& setting : settingKeys) {
        char value[10] = {};
        DWORD read = GetPrivateProfileStringA("TICKET_CLEANUP", setting.key, setting.textWhenMissing,
                                              value, sizeof value, path);
        if (read == 0) continue;  // present but empty: the driver's value stands
        int32_t number = atoi(value);
        if (number >= setting.low && number <= setting.high) cleanupSettings.*setting.field = number;
    }
    if (cleanupSettings.initialize == 1) {
        cleanupSettings.tomcat = 0;
        cleanupSettings.watchTime = 0;
    }
    return true;
}
