// Hostcare's work with the service control manager: the status query, the
// start-type change and the stop with its wait; the two checks before
// anything is stopped; and the emergency stop of the document services
// after a failed disk check. Every failure is reported in a status record.
#pragma once

#include "common/service_codes.h"
#include "maintenance_settings.h"

#include <cstdint>

// The state of the named service as a service state code (SVC_STATE_..., or
// SVC_ERR_OPERATION for a state outside 1 to 7), written only when the
// result is 0; a service that does not exist reads as
// SVC_STATE_NOT_INSTALLED. Results: 0, SVC_ERR_OPEN_MANAGER,
// SVC_ERR_OPEN_SERVICE, SVC_ERR_OPERATION.
int32_t queryServiceState(const MaintenanceSettings& settings, const char* name, int32_t& state);

// Changes only the start type of the named service (SERVICE_DISABLED is
// the one used). Results: 0, SVC_ERR_CHANGE_CONFIG, SVC_ERR_OPEN_MANAGER,
// SVC_ERR_OPEN_SERVICE.
int32_t setServiceStartType(const MaintenanceSettings& settings, const char* name, DWORD startType);

// Asks the named service to stop and waits about 60 seconds for it to be
// stopped. Results: 0, SVC_ERR_OPEN_MANAGER, SVC_ERR_OPEN_SERVICE,
// SVC_ERR_TIMEOUT, SVC_ERR_OPERATION (the stop was refused).
int32_t stopServiceAndWait(const MaintenanceSettings& settings, const char* name);

// 1 when every service of the maintained list exists; 0 after recording
// the first one that cannot be opened.
int checkServicesExist(const MaintenanceSettings& settings);

// 1 when the document services of the installed editions run (or their
// state cannot be read); 0 after recording the first one that does not.
int checkDocumentServicesRunning(const MaintenanceSettings& settings);

// Disables and stops SvcBirch, SvcAlder and the document services of the
// installed editions; for the CS edition the launcher "PeerLaunch.exe /Force
// /FinStop" runs first. A failure on one service never stops the sequence.
void emergencyStopServices(const MaintenanceSettings& settings);
