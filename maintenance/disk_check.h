// The disk space check: the list of local drives with their free-space
// thresholds (built while the settings load, when DRIVE/SEARCH is 1), and
// the measurement before any service is stopped.
#pragma once

#include "maintenance_settings.h"

#include <cstdint>

// A local drive (fixed or RAM disk) of the machine.
struct DriveEntry {
    char* rootPath;            // owned copy of the root as listed, "C:\"
    int32_t thresholdPercent;  // stop below this percentage free; 0 or less: not measured
    int32_t isInstallDrive;    // 1 for the drive of the installation directory
};

// The threshold of the installation drive unless DRIVE/VOLUME gives another.
constexpr int32_t INSTALL_DRIVE_THRESHOLD = 10;
// A drive less than this many points above its threshold draws a warning.
constexpr int32_t WARNING_MARGIN = 5;

// The code of the low free-space entries and records.
constexpr uint32_t DISK_ERR_LOW_SPACE = 0x800402D6;

// Location numbers of the check's event log entries.
constexpr int LOCATION_FREE_SPACE = 1290;
constexpr int LOCATION_FREE_SPACE_STOP = 1301;
constexpr int LOCATION_FREE_SPACE_WARNING = 1312;

// Fills settings.drives and driveCount from the machine's drives and the
// DRIVE section of Hostcare.ini. Returns 0 (defaults included), -1 when the
// drive strings cannot be had, a registry result code when the installation
// directory cannot be read, 0x8004021A when DISK is missing while COUNT is
// positive, or ERROR_NOT_ENOUGH_MEMORY; each failure writes its record.
uint32_t buildDriveList(MaintenanceSettings& settings);

// Measures every drive with a threshold. 1: each is at or above its
// threshold; 0: one is below it, or its free space cannot be read.
int checkDiskSpace(const MaintenanceSettings& settings);

// The free bytes in percent of the total, truncated, for any 64-bit sizes;
// false for a total of 0. More free bytes than the total give more than 100,
// and a percentage beyond the 32-bit range stops at its end.
bool freeSpacePercent(uint64_t freeBytes, uint64_t totalBytes, int32_t& percent);

// Releases the drive list of the settings.
void releaseDriveList(MaintenanceSettings& settings);
