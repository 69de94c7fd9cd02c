/*
 * Fills the settings record of a maintenance run in a fixed order: RotSize and Generation from the
 * registry, the product flags from the server information library, then the service list, the
 * EXECUTE, BATCH and DRIVE values of Hostcare.ini, and the drive list. The first step that fails
 * writes one status record, using whatever rotation values were read so far, and returns its code,
 * so no later step runs. Whatever was allocated before the failure stays in the record, and
 * releaseSettings frees it.
 */
#include "maintenance_settings.h"

#include "common/result_codes.h"
#include "contracts/server_info.h"
#include "disk_check.h"
#include "ini_readers.h"
#include "registry_readers.h"
#include "log_writers.h"
#include "messages.h"

#include <iterator>

namespace {


// Returns a malloc'd copy that includes the NUL, or null when memory runs out; releaseSettings
// frees each service name made here.
char* copyText(const char* text) {
    size_t length = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(length));
    if (copy != nullptr) memcpy(copy, text, length);
    return copy;
}

// A status record whose detail is a format filled with one or two texts.
void writeLoadFailure(const MaintenanceSettings& settings, const char* message, uint32_t code,
                      const char* detailFormat, const char* first, const char* second) {
    // Without a format the detail stays empty; snprintf cuts a longer detail at 511 bytes.
    char detail[512] = "";
    if (detailFormat != nullptr) snprintf(detail, sizeof detail, detailFormat, first, second);
    writeStatusRecord(settings.rotSize, settings.generation, message, code, detail);
}

// One integer of Hostcare.ini; on a failed read the record names the key.
bool loadIniInt(const MaintenanceSettings& settings, const char* section, const char* key, int32_t& value,
                uint32_t& result) {
    // readIniInt returns -1 for an empty value, so an empty key fails too and goes out as the code
    // 0xFFFFFFFF.
    int rc = readIniInt(section, key, value);
    if (rc == 0) return true;
    writeLoadFailure(settings, hostcareText(TEXT_OTHER_ERROR), static_cast<uint32_t>(rc),
                     hostcareText(TEXT_DETAIL_INI), section, key);
    result = static_cast<uint32_t>(rc);
    return false;
}

// One command line of Hostcare.ini: mandatory, not empty, and at most 255
// characters, since a command cut short would run a different command.
bool loadCommand(const MaintenanceSettings& settings, const char* key, char*& command, uint32_t& result) {
    // The buffer is stored in the record before the read, so releaseSettings frees it even when
    // the read fails.
    command = static_cast<char*>(calloc(COMMAND_BUFFER_SIZE, 1));
    if (command == nullptr) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR),
                          ERROR_NOT_ENOUGH_MEMORY, "");
        result = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    int read = readIniString(nullptr, "BATCH", key, command, COMMAND_BUFFER_SIZE);
    // A count of COMMAND_BUFFER_SIZE or more means the value was too long and was not copied: 256
    // characters gives 256, which is refused. calloc left command[0] as NUL whenever nothing was
    // copied, so that last test also refuses any return that is not a count.
    if (read > 0 && static_cast<size_t>(read) < COMMAND_BUFFER_SIZE && command[0] != '\0') return true;
    writeLoadFailure(settings, hostcareText(TEXT_OTHER_ERROR), SUITE_ERR_MISSING_OR_MALFORMED,
                     hostcareText(TEXT_DETAIL_INI), "BATCH", key);
    result = SUITE_ERR_MISSING_OR_MALFORMED;
    return false;
}

// Everything after the server list was received; the list is released by
// the caller whatever this returns.
uint32_t loadAfterServerList(MaintenanceSettings& settings) {
    // With no edition bit left by PRODUCT_MASK there is nothing to maintain.
    if (settings.productFlags == 0) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_NO_PRODUCT),
                          SUITE_ERR_MISSING_OR_MALFORMED, "");
        return SUITE_ERR_MISSING_OR_MALFORMED;
    }
    if (!buildServiceList(settings, settings.productFlags)) {
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR),
                          ERROR_NOT_ENOUGH_MEMORY, "");
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    uint32_t result = 0;
    int32_t value = 0;
    if (!loadIniInt(settings, "EXECUTE", "CHECK", value, result)) return result;
    // CHECK counts only as 1; any other value turns the user check off.
    settings.checkUsers = value == 1 ? 1 : 0;
    if (!loadIniInt(settings, "EXECUTE", "RETRY", value, result)) return result;
    // A RETRY above 36 becomes 0, e.g. 40 gives 0.
    settings.retryCount = value > 36 ? 0 : value;
    if (!loadIniInt(settings, "EXECUTE", "SLEEP", value, result)) return result;
    // A SLEEP outside 1 to 10 becomes 3: 0 or 11 both give 3.
    settings.sleepMinutes = value >= 1 && value <= 10 ? value : 3;

    // A failed STOPSERVICE skips STARTSERVICE, whose pointer then stays as the caller left it.
    if (!loadCommand(settings, "STOPSERVICE", settings.stopCommand, result)) return result;
    if (!loadCommand(settings, "STARTSERVICE", settings.startCommand, result)) return result;

    if (!loadIniInt(settings, "DRIVE", "SEARCH", value, result)) return result;
    // A SEARCH other than 0 or 1 counts as 0; only 1 builds the drive list, whose result is
    // returned.
    settings.diskSearch = value == 0 || value == 1 ? value : 0;
    if (settings.diskSearch == 1) return buildDriveList(settings);
    return 0;
}

}  // namespace

// Flags 0x0301 (VTX, VTXP and ZoltBack) give BZoltVTX, because the checks run in this order.
const char* mainDocumentService(uint32_t productFlags) {
    // One main document service at most, in this precedence.
    if (productFlags & PRODUCT_VTX) return "BZoltVTX";
    if (productFlags & PRODUCT_VTXP) return "BZoltVTXP";
    if (productFlags & PRODUCT_ZOLT_BACK) return "ZoltBack";
    return nullptr;
}

bool buildServiceList(MaintenanceSettings& settings, uint32_t productFlags) {
    static const char* const always[] = {"SvcAlder",   "SvcBirch", "SvcCedar",
                                         "SvcDogwood", "SvcElm",   "SvcFir"};
    static const char* const hmx[] = {"SvcGinkgo", "BZoltHMX"};
    static const char* const alwaysLast[] = {"OakTomcatService", "PINEServer", "HostAgentService"};
    // Every edition's services at once: the main document service (one at
    // most) and the CS service take one place each.
    constexpr size_t MOST_SERVICES = std::size(always) + std::size(hmx) + 2 + std::size(alwaysLast);
    const char* names[MOST_SERVICES];
    int32_t count = 0;
    for (const char* name : always) names[count++] = name;
    if (productFlags & PRODUCT_HMX)
        for (const char* name : hmx) names[count++] = name;
    if (const char* main = mainDocumentService(productFlags)) names[count++] = main;
    if (productFlags & PRODUCT_CS) names[count++] = "BZoltCS";
    for (const char* name : alwaysLast) names[count++] = name;

    // count is at least 9, from always and alwaysLast. calloc leaves every name null, and
    // serviceCount is set before the copies, so after a failed copy releaseSettings frees the
    // copies made and frees null for the rest.
    settings.services = static_cast<ServiceEntry*>(calloc(static_cast<size_t>(count), sizeof(ServiceEntry)));
    if (settings.services == nullptr) return false;
    settings.serviceCount = count;
    for (int32_t i = 0; i < count; ++i) {
        settings.services[i].name = copyText(names[i]);
        if (settings.services[i].name == nullptr) return false;
    }
    return true;
}

uint32_t loadSettings(MaintenanceSettings& settings) {
    // Until both are read, the records of a failed read go out with the
    // rotation unknown: appended, never rotating, so that neither they nor
    // the file's earlier records are lost.
    settings.rotSize = STATUS_ROTATION_UNKNOWN;
    settings.generation = STATUS_ROTATION_UNKNOWN;
    DWORD value = 0;
    // The status record carries code 0; the registry result goes only to the caller.
    int rc = readRegistryDword(HKEY_LOCAL_MACHINE, LOG_SETTINGS_KEY, "RotSize", &value);
    if (rc != 0) {
        writeLoadFailure(settings, hostcareText(TEXT_OTHER_ERROR), 0, hostcareText(TEXT_DETAIL_REGISTRY),
                         LOG_SETTINGS_KEY, "RotSize");
        return static_cast<uint32_t>(rc);
    }
    settings.rotSize = static_cast<int32_t>(value);
    rc = readRegistryDword(HKEY_LOCAL_MACHINE, LOG_SETTINGS_KEY, "Generation", &value);
    if (rc != 0) {
        writeLoadFailure(settings, hostcareText(TEXT_OTHER_ERROR), 0, hostcareText(TEXT_DETAIL_REGISTRY),
                         LOG_SETTINGS_KEY, "Generation");
        return static_cast<uint32_t>(rc);
    }
    settings.generation = static_cast<int32_t>(value);

    KsiServerList* serverList = nullptr;
    // On failure the library's code goes into the record, but the caller gets -1.
    int32_t received = KsiRecvServer2(0, &serverList);
    if (received != 0) {
        writeLoadFailure(settings, hostcareText(TEXT_OTHER_ERROR), static_cast<uint32_t>(received),
                         hostcareText(TEXT_DETAIL_LIBRARY), "KsiRecvServer2", "");
        return static_cast<uint32_t>(-1);
    }
    // A null list gives flags 0, which loadAfterServerList reports as no product installed.
    settings.productFlags = serverList != nullptr ? serverList->productFlags & PRODUCT_MASK : 0;
    uint32_t result = loadAfterServerList(settings);
    // The list is freed after loadAfterServerList whatever it returned; nothing loaded there is
    // taken from it.
    KsiFreeServerInfoList2(serverList, 1);
    return result;
}

void releaseSettings(MaintenanceSettings& settings) {
    if (settings.services != nullptr) {
        for (int32_t i = 0; i < settings.serviceCount; ++i) free(settings.services[i].name);
        free(settings.services);
    }
    releaseDriveList(settings);
    free(settings.stopCommand);
    free(settings.startCommand);
    // Resets every field to zero, so no pointer freed above stays in the record.
    settings = MaintenanceSettings{};
}
