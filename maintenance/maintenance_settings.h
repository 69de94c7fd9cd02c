// MaintenanceSettings: the one settings record of a maintenance run, and
// its loaders (registry, server information library, Hostcare.ini).
#pragma once

#include "platform/winapi.h"

#include <cstddef>
#include <cstdint>

// Installed product editions, as the server information library reports
// them in the server's flag word. Only these five bits are kept.
constexpr uint32_t PRODUCT_ZOLT_BACK = 0x0001;
constexpr uint32_t PRODUCT_VTX = 0x0100;
constexpr uint32_t PRODUCT_VTXP = 0x0200;
constexpr uint32_t PRODUCT_CS = 0x0400;
constexpr uint32_t PRODUCT_HMX = 0x0800;
constexpr uint32_t PRODUCT_MASK = 0x0F01;

// Size of the command line buffers: at most 255 characters and the NUL.
constexpr size_t COMMAND_BUFFER_SIZE = 256;

// A drive whose free space is tested; filled by the disk check.
struct DriveEntry;

// A service that must exist on the server.
struct ServiceEntry {
    char* name;  // owned, NUL-terminated
};

struct MaintenanceSettings {
    int32_t checkUsers;    // 1: wait for connected users and stop the cabinets
    int32_t retryCount;    // connected-user queries before the run is given up
    int32_t sleepMinutes;  // minutes to wait after the stop command (1..10)
    DriveEntry* drives;    // owned; drives whose free space is tested
    int32_t driveCount;
    ServiceEntry* services;  // owned; the maintained services, in fixed order
    int32_t serviceCount;
    char* stopCommand;      // owned, COMMAND_BUFFER_SIZE bytes
    char* startCommand;     // owned, COMMAND_BUFFER_SIZE bytes
    uint32_t productFlags;  // installed editions (PRODUCT_ bits)
    int32_t rotSize;        // rotation size of the status file, in 1000 bytes
    int32_t generation;     // files of the status file kept
    int32_t diskSearch;     // 1: check the drives' free space
};

// Fills settings; returns 0, or the failure code after writing the failure's
// status record. The record is released by releaseSettings in any case.
uint32_t loadSettings(MaintenanceSettings& settings);

// Releases every owned part of the record and clears it.
void releaseSettings(MaintenanceSettings& settings);

// The main document service of the installed editions: BZoltVTX, else
// BZoltVTXP, else ZoltBack; null when none of the three is installed.
const char* mainDocumentService(uint32_t productFlags);

// Builds the service list for the given product flags (replacing none: the
// list must be empty). Returns false when memory runs out.
bool buildServiceList(MaintenanceSettings& settings, uint32_t productFlags);
