// The sweep of the ticket store: deletes expired master and auth tickets,
// keeping every auth ticket whose key a job schedule still references.
#pragma once

#include "cleanup_settings.h"

#include <cstdint>
#include <ctime>

// What the sweep decided for one entry of a ticket directory.
enum TicketVerdict {
    VERDICT_DELETE,          // old enough, and (an auth ticket) read with a key that no schedule references
    VERDICT_YOUNG,           // younger than the keeping limit
    VERDICT_REFERENCED,      // a job schedule references its key
    VERDICT_NO_KEY,          // read, but without a "key" property
    VERDICT_UNREADABLE,      // cannot be read or decrypted (message 10 gives the code)
    VERDICT_PATH_TOO_LONG,   // its path would not fit (message 10)
    VERDICT_CHANGED,         // rewritten between its read and its deletion
    VERDICT_GONE,            // no longer there when the sweep came to it
    VERDICT_COUNT
};

// A dry run's account of the sweep. With one, the sweep deletes nothing: it
// writes every entry it looked at to standard output (directory, name,
// creation time, verdict; tab-separated) and counts the verdicts. The
// verdicts are the very decisions of a real run.
struct SweepReport {
    uint32_t counts[VERDICT_COUNT] = {};
};

// What a real run's sweep did, for its run report: the entries per verdict,
// and of those to delete, how many were deleted (and their bytes), could not
// be deleted, or were gone by then.
struct SweepTally {
    uint32_t counts[VERDICT_COUNT] = {};
    uint32_t deleted = 0;
    uint32_t notDeleted = 0;
    uint32_t goneAtDeletion = 0;
    uint64_t bytesFreed = 0;
};

// Process-wide, counted by every real sweep of this run.
extern SweepTally sweepTally;

// Local midnight of the run day, keepingLimit days back: a ticket created
// at or after it is young (when keepingLimit is above 0).
time_t KeepingCutoff(const CleanupSettings& settings);

// Writes the counts per verdict to standard output.
void PrintSweepSummary(const SweepReport& report);

// Sweeps both directories as the settings say (keepingLimit, initialize,
// initializeCnt); references and count are the schedule reference list
// (read only); dryRun, when given, makes it a dry run. With keepAuthTickets
// (the list is known to be incomplete) no auth ticket is deleted, and the
// log says so; master tickets are swept as usual.
void SweepTicketStore(const CleanupSettings& settings, char** references, int32_t count,
                      SweepReport* dryRun = nullptr, bool keepAuthTickets = false);
void SweepMasterTickets(const CleanupSettings& settings, SweepReport* dryRun = nullptr);
void SweepAuthTickets(const CleanupSettings& settings, char** references, int32_t count,
                      SweepReport* dryRun = nullptr, bool keepAuthTickets = false);
