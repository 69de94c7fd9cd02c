// The sweep of the ticket store: deletes expired master and auth tickets,
// keeping every auth ticket whose key a job schedule still references.
#pragma once

#include <cstdint>

// The code reported with message 10 for a ticket directory or ticket whose
// path would not fit in MAX_PATH ("The filename or extension is too long").
constexpr unsigned long TICKET_PATH_TOO_LONG = 206;

// Sweeps both directories as cleanupSettings say; references and count are
// the schedule reference list (read only).
void SweepTicketStore(char** references, int32_t count);
void SweepMasterTickets();
void SweepAuthTickets(char** references, int32_t count);
