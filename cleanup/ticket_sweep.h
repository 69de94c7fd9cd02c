// The sweep of the ticket store: deletes expired master and auth tickets,
// keeping every auth ticket whose key a job schedule still references.
#pragma once

#include "cleanup_settings.h"

#include <cstdint>

// Sweeps both directories as the settings say (keepingLimit, initialize,
// initializeCnt); references and count are the schedule reference list
// (read only).
void SweepTicketStore(const CleanupSettings& settings, char** references, int32_t count);
void SweepMasterTickets(const CleanupSettings& settings);
void SweepAuthTickets(const CleanupSettings& settings, char** references, int32_t count);
