// Expirex's run report: at the end of every real run, a short account of it
// in <LogRoot>\ExpirexRun.ini (section [RUN]), replaced by each run, for the
// administrator in the morning and for "hostcare /last".
#pragma once

#include "common/report_file.h"
#include "ticket_sweep.h"

#include <ctime>
#include <string>

// What the run driver knows of the run besides the sweep's tally.
struct RunRecord {
    time_t began = 0;
    const char* option = nullptr;      // the run's option, or null
    const char* outcome = "completed";  // "completed", "refused" or "failed"
    std::string reason;                 // why a run was refused or failed
    std::string webTier = "not asked to stop (Tomcat 0)";
    bool swept = false;                 // the sweep was reached
    std::string warning;                // what a completed run left undone, if anything
};

// Writes the report of a run that ends with exitCode. A report that cannot
// be written is said in one event log entry; the run's outcome stays.
void WriteRunReport(const RunRecord& record, int exitCode);
