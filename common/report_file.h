// The programs' reports of their last run: small INI files in the suite's
// log directory, each replaced whole by the next run, so that a reader (a
// person, a script, "hostcare /last") finds either the last complete report
// or the one before it, never a part of one.
#pragma once

#include "common/path.h"
#include "platform/winapi.h"

#include <string>

// The reports' file names in the suite's log directory.
#define EXPIREX_REPORT_NAME "ExpirexRun.ini"
#define NIGHT_REPORT_NAME "HostcareNight.ini"

// <LogRoot>\<name>, LogRoot of HKEY_LOCAL_MACHINE
// SOFTWARE\KELDA\SuiteBase\Common\Log. The Windows result on failure.
LSTATUS ReportPath(const char* name, Path& path);

// Writes text to "<path>.<process id>.tmp", through to the disk, and then puts it in
// place of path in one step. Returns 0, or the Windows error of the step
// that failed (the temporary file is then removed; path is left as it was).
DWORD ReplaceReportFile(const Path& path, const std::string& text);

// One line "key=value" of a report, the value kept on one line.
void AddReportLine(std::string& text, const char* key, const std::string& value);
