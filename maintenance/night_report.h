// Hostcare's night report: at the end of every night, a short account of it
// in <LogRoot>\HostcareNight.ini (section [NIGHT]), replaced by each night:
// the night's start and end, each step with its outcome, the status records
// of this night, what Expirex did (from its own run report) and the night's
// result. "hostcare /last" reads it back in plain English.
#pragma once

#include "common/report_file.h"
#include "maintenance_settings.h"

#include <ctime>
#include <string>

// Remembers one status record of this night for the report.
void noteNightRecord(const char* message, DWORD code, const char* detail);

// Remembers the location at which the night failed.
void noteNightFailure(int location);

// Writes the report of a night that began at began and ends with exitCode.
// A report that cannot be written is said in a status record; the night's
// exit code stays.
void writeNightReport(const MaintenanceSettings& settings, time_t began, int exitCode);

// "hostcare /last": prints the last night's report in plain English.
// Returns 0 for a night that completed cleanly, 1 for a failed night, 2 for
// a night that completed with a warning (Expirex refused, failed or not
// started, a drive under its warning level), 3 when there is no report.
int printLastNight();

// The English meaning of a status record message or detail, with the names
// and numbers it carries; empty when the text is none of Hostcare's.
std::string englishMeaning(const char* text);
