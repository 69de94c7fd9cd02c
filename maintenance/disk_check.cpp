#include "disk_check.h"

#include "common/result_codes.h"
#include "ini_readers.h"
#include "log_writers.h"
#include "messages.h"
#include "registry_readers.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

void writeOtherError(const MaintenanceSettings& settings, uint32_t code, const char* detail) {
    writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), code, detail);
}

// A setting of the DRIVE section of Hostcare.ini; an empty text when it is
// missing or empty.
void readDriveSetting(const char* key, char (&value)[MAX_PATH]) {
    value[0] = '\0';
    readIniString(nullptr, "DRIVE", key, value, sizeof value);
}

// The items of a comma-separated list, empty items skipped and the others
// taken as they are (not trimmed).
std::vector<std::string> listItems(const char* list) {
    std::vector<std::string> items;
    for (const char* start = list;;) {
        const char* comma = strchr(start, ',');
        size_t length = comma != nullptr ? static_cast<size_t>(comma - start) : strlen(start);
        if (length > 0) items.emplace_back(start, length);
        if (comma == nullptr) break;
        start = comma + 1;
    }
    return items;
}

// The first entry whose root path is the given one, compared without regard
// to case; -1 when none is.
int32_t findDrive(const MaintenanceSettings& settings, const char* rootPath) {
    for (int32_t i = 0; i < settings.driveCount; ++i)
        if (_stricmp(settings.drives[i].rootPath, rootPath) == 0) return i;
    return -1;
}

// Lists the fixed and RAM drives in one pass over the drive strings: each
// drive's type is asked once, so a drive that changes its type meanwhile is
// either in the list or not, never half there.
uint32_t listLocalDrives(MaintenanceSettings& settings) {
    const std::string detail = formatText(hostcareText(TEXT_DETAIL_LIBRARY), ">>GetLogicalDriveStrings");
    DWORD needed = GetLogicalDriveStringsA(0, nullptr);
    if (needed == 0) {
        writeOtherError(settings, SUITE_ERR_MISSING_OR_MALFORMED, detail.c_str());
        return static_cast<uint32_t>(-1);
    }
    std::vector<char> strings(needed, '\0');
    DWORD written = GetLogicalDriveStringsA(needed, strings.data());
    if (written == 0 || written >= needed) {
        writeOtherError(settings, SUITE_ERR_MISSING_OR_MALFORMED, detail.c_str());
        return static_cast<uint32_t>(-1);
    }

    size_t roots = 0;
    for (const char* root = strings.data(); *root != '\0'; root += strlen(root) + 1) ++roots;
    if (roots == 0) return 0;
    settings.drives = static_cast<DriveEntry*>(calloc(roots, sizeof(DriveEntry)));
    if (settings.drives == nullptr) {
        writeOtherError(settings, ERROR_NOT_ENOUGH_MEMORY, "");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (const char* root = strings.data(); *root != '\0'; root += strlen(root) + 1) {
        UINT type = GetDriveTypeA(root);
        if (type != DRIVE_FIXED && type != DRIVE_RAMDISK) continue;
        DriveEntry& entry = settings.drives[settings.driveCount];
        size_t size = strlen(root) + 1;
        entry.rootPath = static_cast<char*>(malloc(size));
        if (entry.rootPath == nullptr) {
            writeOtherError(settings, ERROR_NOT_ENOUGH_MEMORY, "");
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        memcpy(entry.rootPath, root, size);
        entry.thresholdPercent = 0;
        entry.isInstallDrive = 0;
        ++settings.driveCount;
    }
    return 0;
}

// Gives the installation drive its default threshold. Returns 0 or the
// registry result code.
uint32_t markInstallDrive(MaintenanceSettings& settings) {
    Path installDir;
    int rc = readInstallDir(installDir);
    if (rc != 0) {
        writeOtherError(settings, static_cast<uint32_t>(rc), "Install Disk get error.");
        return static_cast<uint32_t>(rc);
    }
    // The drive part of the path and a backslash; a path on a share has no
    // drive part and marks no drive.
    const char* dir = installDir.Text();
    if (!isalpha(static_cast<unsigned char>(dir[0])) || dir[1] != ':') return 0;
    const char root[] = {dir[0], ':', '\\', '\0'};
    int32_t index = findDrive(settings, root);
    if (index >= 0) {
        settings.drives[index].isInstallDrive = 1;
        settings.drives[index].thresholdPercent = INSTALL_DRIVE_THRESHOLD;
    }
    return 0;
}

}  // namespace

uint32_t buildDriveList(MaintenanceSettings& settings) {
    uint32_t rc = listLocalDrives(settings);
    if (rc != 0) return rc;
    rc = markInstallDrive(settings);
    if (rc != 0) return rc;

    char value[MAX_PATH];
    readDriveSetting("COUNT", value);
    int32_t count = parseIniInteger(value);
    if (count <= 0) return 0;

    readDriveSetting("DISK", value);
    if (value[0] == '\0') {
        writeOtherError(settings, SUITE_ERR_MISSING_OR_MALFORMED,
                        formatText(hostcareText(TEXT_DETAIL_REGISTRY), "DRIVE", "DISK").c_str());
        return SUITE_ERR_MISSING_OR_MALFORMED;
    }
    // Only the first character of an item counts: "d:\data" names D:\.
    std::vector<bool> marked(static_cast<size_t>(settings.driveCount), false);
    std::vector<std::string> disks = listItems(value);
    for (size_t i = 0; i < disks.size() && i < static_cast<size_t>(count); ++i) {
        const char root[] = {disks[i][0], ':', '\\', '\0'};
        int32_t index = findDrive(settings, root);
        if (index >= 0) marked[static_cast<size_t>(index)] = true;
    }

    readDriveSetting("VOLUME", value);
    if (value[0] == '\0') {
        writeOtherError(settings, SUITE_ERR_MISSING_OR_MALFORMED,
                        formatText(hostcareText(TEXT_DETAIL_REGISTRY), "DRIVE", "VOLUME").c_str());
        return 0;
    }
    // The thresholds go to the marked drives in drive-letter order, whatever
    // the order of the DISK items.
    std::vector<std::string> volumes = listItems(value);
    size_t next = 0;
    for (int32_t i = 0; i < settings.driveCount && next < volumes.size(); ++i) {
        if (!marked[static_cast<size_t>(i)]) continue;
        int32_t threshold = parseIniInteger(volumes[next++].c_str());
        DriveEntry& entry = settings.drives[i];
        if (entry.isInstallDrive && threshold <= 0) continue;  // the installation drive is always measured
        entry.thresholdPercent = threshold;
    }
    return 0;
}

bool freeSpacePercent(uint64_t freeBytes, uint64_t totalBytes, int32_t& percent) {
    if (totalBytes == 0) return false;
    // free = whole * total + rest; the rest's two decimal places follow by
    // long division, each digit from ten additions kept below the total, so
    // nothing is ever multiplied past 64 bits.
    uint64_t whole = freeBytes / totalBytes;
    uint64_t rest = freeBytes % totalBytes;
    uint64_t fraction = 0;
    for (int place = 0; place < 2; ++place) {
        uint64_t digit = 0, remainder = 0;
        for (int i = 0; i < 10; ++i) {
            if (remainder >= totalBytes - rest) {
                remainder -= totalBytes - rest;
                ++digit;
            } else {
                remainder += rest;
            }
        }
        fraction = fraction * 10 + digit;
        rest = remainder;
    }
    uint64_t value = whole > (static_cast<uint64_t>(INT32_MAX) - fraction) / 100 ? INT32_MAX : whole * 100 + fraction;
    percent = static_cast<int32_t>(value);
    return true;
}

int checkDiskSpace(const MaintenanceSettings& settings) {
    int result = 1;
    for (int32_t i = 0; i < settings.driveCount; ++i) {
        const DriveEntry& drive = settings.drives[i];
        if (drive.thresholdPercent <= 0) continue;
        ULARGE_INTEGER available, total, free;
        int32_t percent = 0;
        // A drive that reports no size at all is as unreadable as one that
        // reports nothing: its percentage would mean nothing.
        if (!GetDiskFreeSpaceExA(drive.rootPath, &available, &total, &free) ||
            !freeSpacePercent(free.QuadPart, total.QuadPart, percent)) {
            writeStatusRecord(settings.rotSize, settings.generation,
                              formatText(hostcareText(TEXT_FREE_SPACE_UNREADABLE), drive.rootPath).c_str(), 0, "");
            result = 0;
            continue;
        }
        std::string report = formatText(hostcareText(TEXT_FREE_SPACE), drive.rootPath, percent);
        writeEventLogEntry(EVENT_ID_INFORMATION, 0, LOCATION_FREE_SPACE, HOSTCARE_SOURCE_NAME, report.c_str());
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_INFORMATION), 0,
                          report.c_str());
        if (percent < drive.thresholdPercent) {
            std::string stop = formatText(hostcareText(TEXT_FREE_SPACE_STOP), drive.rootPath, drive.thresholdPercent);
            writeEventLogEntry(EVENT_ID_WARNING, DISK_ERR_LOW_SPACE, LOCATION_FREE_SPACE_STOP, HOSTCARE_SOURCE_NAME,
                               stop.c_str());
            writeStatusRecord(settings.rotSize, settings.generation, stop.c_str(), DISK_ERR_LOW_SPACE, "");
            result = 0;
        } else if (percent < static_cast<int64_t>(drive.thresholdPercent) + WARNING_MARGIN) {
            int64_t warningLevel = static_cast<int64_t>(drive.thresholdPercent) + WARNING_MARGIN;
            std::string warning = formatText(hostcareText(TEXT_FREE_SPACE_WARNING), drive.rootPath,
                                             static_cast<int>(warningLevel > INT32_MAX ? INT32_MAX : warningLevel));
            writeEventLogEntry(EVENT_ID_WARNING, 0, LOCATION_FREE_SPACE_WARNING, HOSTCARE_SOURCE_NAME,
                               warning.c_str());
            writeStatusRecord(settings.rotSize, settings.generation, warning.c_str(), DISK_ERR_LOW_SPACE, "");
        }
    }
    return result;
}

void releaseDriveList(MaintenanceSettings& settings) {
    if (settings.drives != nullptr) {
        for (int32_t i = 0; i < settings.driveCount; ++i) free(settings.drives[i].rootPath);
        free(settings.drives);
    }
    settings.drives = nullptr;
    settings.driveCount = 0;
}
