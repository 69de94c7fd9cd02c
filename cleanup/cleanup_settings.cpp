#include "cleanup_settings.h"

#include "catalogue.h"
#include "common/owned_handles.h"
#include "common/registry.h"
#include "common/result_codes.h"

#include <cstring>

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

void NoteReading(SettingReading& reading, const SettingKey& setting, const Path& path, const char* value,
                 DWORD read, int32_t number, bool inRange) {
    reading = SettingReading{setting.key, {}, false, read != 0, read != 0 && !inRange, number, setting.low,
                             setting.high, 0};
    // The text used when missing and an identical text in the file read
    // alike: a second read with another default tells them apart.
    char probe[10] = {};
    GetPrivateProfileStringA("TICKET_CLEANUP", setting.key, "", probe, sizeof probe, path.Text());
    if (probe[0] == '\0' && read != 0) {
        reading.missing = true;
    } else {
        memcpy(reading.text, value, sizeof reading.text);
    }
}

}  // namespace

bool ReadCleanupSettings(SettingReadings* readings) {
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
    CleanupSettings taken = cleanupSettings;
    for (int i = 0; i < SETTING_KEY_COUNT; ++i) {
        const SettingKey& setting = settingKeys[i];
        char value[10] = {};
        SetLastError(ERROR_SUCCESS);
        DWORD read = GetPrivateProfileStringA("TICKET_CLEANUP", setting.key, setting.textWhenMissing,
                                              value, sizeof value, path.Text());
        DWORD error = GetLastError();
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_MORE_DATA) {
            LogMessage(LoadMessage(MSG_SETTINGS_FILE_ERROR), static_cast<unsigned>(error));
            return false;
        }
        int32_t number = read == 0 ? 0 : atoi(value);
        bool inRange = number >= setting.low && number <= setting.high;
        if (readings != nullptr) NoteReading(readings->keys[i], setting, path, value, read, number, inRange);
        if (read == 0) continue;  // present but empty: the driver's value stands
        if (inRange) taken.*setting.field = number;
    }
    cleanupSettings = taken;
    if (cleanupSettings.initialize == 1) {
        cleanupSettings.tomcat = 0;
        cleanupSettings.watchTime = 0;
    }
    for (int i = 0; readings != nullptr && i < SETTING_KEY_COUNT; ++i)
        readings->keys[i].afterFile = cleanupSettings.*settingKeys[i].field;
    return true;
}

namespace {

// A number that is what its text says: optional blanks and sign, then
// nothing but digits.
bool IsPlainNumber(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+' || *text == '-') ++text;
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

void PrintSettingsInForce(const SettingReadings& readings, const char* option) {
    for (int i = 0; i < SETTING_KEY_COUNT; ++i) {
        const SettingReading& reading = readings.keys[i];
        int32_t used = cleanupSettings.*settingKeys[i].field;
        if (reading.missing)
            printf("setting\t%s\tmissing\tused %d\t", reading.key, static_cast<int>(used));
        else
            printf("setting\t%s\tread \"%s\"\tused %d\t", reading.key, reading.text, static_cast<int>(used));
        if (reading.outOfRange)
            printf("IGNORED: %d is outside %d-%d, the value before it stands", static_cast<int>(reading.number),
                   static_cast<int>(reading.low), static_cast<int>(reading.high));
        else if (!reading.present)
            printf("IGNORED: empty, the value before it stands");
        else if (reading.missing)
            printf("missing: taken as %s", settingKeys[i].textWhenMissing);
        else if (!IsPlainNumber(reading.text))
            printf("IGNORED: \"%s\" is not a number, read as %d", reading.text, static_cast<int>(reading.number));
        else
            printf("as read");
        // Initial-run mode, then the option, come after the file.
        if (reading.present && !reading.outOfRange && reading.afterFile != reading.number)
            printf("; Initialize 1 sets %d", static_cast<int>(reading.afterFile));
        if (option != nullptr && used != reading.afterFile) printf("; %s sets %d", option, static_cast<int>(used));
        putchar('\n');
    }
}
