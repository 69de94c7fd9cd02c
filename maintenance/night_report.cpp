/*
 * Records a maintenance night and writes it out as a report, then reads that report back to print
 * a summary. During a night, noteNightRecord collects each status record with a time stamp, and
 * noteNightFailure keeps the first failure location. writeNightReport maps that location onto the
 * ordered step table, builds a [NIGHT] section with each step's outcome, Expirex's results and the
 * records, and replaces the report file. printLastNight reads the file back with profile calls and
 * prints the steps, Expirex's paragraph and each record translated into English by matching the
 * message table's formats. It returns 0, 1, 2 or 3.
 */
#include "night_report.h"

#include "common/time_stamp.h"
#include "disk_check.h"
#include "log_writers.h"
#include "messages.h"
#include "run_driver.h"

#include <vector>

namespace {

// ---- What the night noted ---------------------------------------------------------

struct NotedRecord {
    // stamp is the local time when the record was noted. message and detail are kept as given,
    // with null stored as empty.
    std::string stamp, message, detail;
    DWORD code;
};

// Holds the records in the order they were noted, for the life of the process. writeNightReport
// numbers them from 1.
std::vector<NotedRecord> nightRecords;
// Stays 0 until the first failure, and later failures do not change it, so the report names where
// the night first ended.
int failedLocation = 0;

// ---- The steps of a night, in order -----------------------------------------------

struct NightStep {
    int location;  // the location of the night's failure entry at this step
    const char* name;
};

// The order of this table is the night's order. failedStep returns an index into it, stepOutcome
// compares indexes, and addExpirex hard-codes the Expirex step as index 7, so inserting a step
// shifts all three.
const NightStep nightSteps[] = {
    {LOCATION_LOAD_SETTINGS, "load the settings (registry, server information, Hostcare.ini)"},
    {LOCATION_PAUSE_SCHEDULES, "pause the job schedules (JobPause)"},
    {LOCATION_SERVICES_EXIST, "check that every maintained service exists"},
    {LOCATION_DOCUMENT_SERVICES_RUNNING, "check that the document services run"},
    {LOCATION_DISK_SPACE, "check the drives' free space"},
    {LOCATION_CONNECTED_USERS, "wait until no user is connected, take the cabinets off line"},
    {LOCATION_STOP_COMMAND, "run the stop command"},
    {0, "wait, then run Expirex"},
    {LOCATION_START_COMMAND, "run the start command"},
    {LOCATION_RUN_END, "resume the job schedules (JobResume)"},
};
// Counts the table's entries, 10 here. A completed night is marked with STEP_COUNT.
constexpr int STEP_COUNT = static_cast<int>(sizeof nightSteps / sizeof nightSteps[0]);

// The index of the step at which a failure at location ends the night;
// STEP_COUNT when it completed.
int failedStep(int location) {
    // Location 0 is never matched, so 0 and any location missing from the table give STEP_COUNT,
    // which means completed. The Expirex step, whose location is 0, can therefore never be the
    // failed step.
    for (int i = 0; i < STEP_COUNT; ++i)
        if (location != 0 && nightSteps[i].location == location) return i;
    return STEP_COUNT;
}

// Steps before the failure are done or not checked, the failed step is FAILED, and later steps are
// not reached. The exception is the last step, resume, which also runs on the way out after a
// pause that succeeded. For example, a failure at index 4 (disk) makes step 9 read "resumed on the
// way out", while a failure at index 0 or 1 leaves it not reached. Because step > failed, failed
// is below STEP_COUNT, so the table lookup stays in range.
std::string stepOutcome(const MaintenanceSettings& settings, int step, int failed) {
    if (step > failed) {
        // From the pause on, every way out resumes the schedules.
        if (step == STEP_COUNT - 1 && failed >= 1 && nightSteps[failed].location != LOCATION_PAUSE_SCHEDULES)
            return "resumed on the way out";
        return "not reached";
    }
    if (step == failed) {
        return nightSteps[step].location == LOCATION_DISK_SPACE
                   ? "FAILED (a drive is short of space; the document services were disabled and stopped)"
                   : "FAILED";
    }
    if (nightSteps[step].location == LOCATION_DISK_SPACE && settings.diskSearch != 1)
        return "not checked (DRIVE SEARCH is not 1)";
    if (nightSteps[step].location == LOCATION_CONNECTED_USERS && settings.checkUsers != 1)
        return "not checked (EXECUTE CHECK is not 1)";
    return "done";
}

// An exact comparison with the table's text for id. Records that match a format only through
// placeholders do not count.
bool sameText(const std::string& text, HostcareText id) { return text == hostcareText(id); }

// ---- Matching a text of the table, placeholders and all ----------------------------

// Whether text matches format ("%s" and "%d" take any run of characters,
// "%%" a percent sign); the texts in the placeholders' places are added to
// pieces.
bool matchFormat(const char* format, const char* text, std::vector<std::string>& pieces) {
    // Works by backtracking. A placeholder tries the shortest text first and grows it one
    // character at a time, so earlier placeholders take as little as the rest allows. For example,
    // "[%s][%s]" against "[a][b][c]" gives "a" and "b][c". Each piece that fails is popped, so
    // pieces ends with only the winning split. %d accepts non-digits too.
    if (*format == '\0') return *text == '\0';
    if (format[0] == '%' && format[1] == '%') return *text == '%' && matchFormat(format + 2, text + 1, pieces);
    if (format[0] == '%' && (format[1] == 's' || format[1] == 'd')) {
        for (const char* end = text;; ++end) {
            pieces.emplace_back(text, end);
            if (matchFormat(format + 2, end, pieces)) return true;
            pieces.pop_back();
            if (*end == '\0') return false;
        }
    }
    // A literal character has to match exactly. At the end of text, '\0' differs from every
    // remaining format character, which ends the recursion.
    return *format == *text && matchFormat(format + 1, text + 1, pieces);
}

// English, with "%s" where the table's text has a placeholder, in the same
// order, and "%%" for a percent sign.
const char* const englishTexts[TEXT_COUNT] = {
    "Other error (the detail says which).",
    "No product of the suite is installed.",
    "The ticket cleanup tool (Expirex) could not be started.",
    "The ticket cleanup (Expirex) failed; the code is its exit code.",
    "The service restart begins.",
    "The service restart ended.",
    "The service restart ended in error. See Hostcare.log.",
    "Registry read error: [%s][%s]",
    "Error in a lower module: [%s]",
    "Hostcare.ini read error: [%s][%s]",
    "The path cannot be found.",
    "The program cannot be started.",
    "The service %s does not exist.",
    "The service %s was found stopped. Check the system for faults.",
    "The service %s cannot be stopped.",
    "The start type of the service %s cannot be changed.",
    "Information",
    "[%s free space] %s%%",
    "[Server stop] The free space of drive %s is at or below %s%%. Add space to the drive.",
    "[Warning] The free space of %s is at or below %s%%. Add space to the drive.",
    "The free space of drive %s cannot be read.",
    "The number of connected users cannot be read.",
    "Users are connected.",
    "Users are connected, so the maintenance is given up.",
    "A job schedule is running. Adjust the start time.",
    "The job schedules cannot be resumed.",
};

// Placeholders take pieces in order. A %s with no piece left becomes nothing, and surplus pieces
// are dropped. Pieces matched by %d fill %s here, because the English texts use only %s.
std::string fill(const char* english, const std::vector<std::string>& pieces) {
    std::string text;
    size_t next = 0;
    for (const char* p = english; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < pieces.size()) text += pieces[next++];
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

// ---- Reading a report back --------------------------------------------------------

std::string reportValue(const Path& path, const char* section, const char* key) {
    // An absent key or file gives an empty string. Longer values are cut to fit the 1024-byte
    // buffer.
    char value[1024] = "";
    GetPrivateProfileStringA(section, key, "", value, sizeof value, path.Text());
    return value;
}

// A directory of that name does not count as a file.
bool fileExists(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    return GetFileAttributesExA(path.Text(), GetFileExInfoStandard, &attributes) &&
           !(attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The keys of Expirex's report that the night report carries on.
const char* const expirexKeys[] = {"Began", "Ended", "Outcome", "Reason", "ExitCode", "ToDelete", "Deleted",
                                   "NotDeleted", "GoneAtDeletion", "BytesFreed", "KeptYoung", "KeptReferenced",
                                   "KeptNoKey", "KeptUnreadable", "KeptPathTooLong", "KeptChanged", "Gone",
                                   "WebTier", "KeepingLimit", "Warning"};

// What Expirex did this night, from the night's records and its own report
// (only when written since the night began).
void addExpirex(std::string& text, const TimeStamp& began, int failed) {
    // 7 is the Expirex step's index in nightSteps. A failure at any earlier step means Expirex
    // never ran, and since that step's location is 0, failed is never exactly 7.
    int expirexStep = 7;
    if (failed <= expirexStep) {
        AddReportLine(text, "Expirex", "not reached");
        return;
    }
    // With no record saying otherwise, the outcome is exit code 0. A later matching record
    // overrides an earlier one.
    std::string outcome = "exit code 0";
    for (const NotedRecord& record : nightRecords) {
        if (sameText(record.message, TEXT_EXPIREX_NOT_STARTED))
            outcome = "not started: " + englishMeaning(record.detail.c_str());
        if (sameText(record.message, TEXT_EXPIREX_FAILED)) outcome = "exit code " + std::to_string(static_cast<int>(record.code));
    }
    AddReportLine(text, "Expirex", outcome);
    Path path;
    // The report counts as this night's only when its RUN Began is not earlier than the night's
    // start. The comparison is done as text, so it holds only while both stamps share the same
    // zero-padded form.
    bool fresh = ReportPath(EXPIREX_REPORT_NAME, path) == 0 && fileExists(path) &&
                 reportValue(path, "RUN", "Began") >= std::string(began.text);
    AddReportLine(text, "ExpirexReport", fresh ? "written this night" : "none written this night");
    if (!fresh) return;
    // Each key is copied under an "Expirex" prefix, such as ExpirexDeleted, and printExpirex reads
    // the values back under those names.
    for (const char* key : expirexKeys) AddReportLine(text, (std::string("Expirex") + key).c_str(), reportValue(path, "RUN", key));
}

}  // namespace

void noteNightRecord(const char* message, DWORD code, const char* detail) {
    nightRecords.push_back({LocalTimeStamp().text, message ? message : "", detail ? detail : "", code});
}

void noteNightFailure(int location) {
    if (failedLocation == 0) failedLocation = location;
}

// Tries the table's formats in id order and returns the first one that matches, filled into its
// English text. It returns empty when none matches, and callers then show the original text.
std::string englishMeaning(const char* text) {
    for (int id = 0; id < TEXT_COUNT; ++id) {
        std::vector<std::string> pieces;
        if (matchFormat(hostcareText(static_cast<HostcareText>(id)), text, pieces)) return fill(englishTexts[id], pieces);
    }
    return "";
}

// On a completed night, FailedLocation is written as 0 and FailedStep is left empty. If the path
// cannot be found or the file cannot be replaced, the error is logged as a status record with the
// settings' rotation values.
void writeNightReport(const MaintenanceSettings& settings, time_t began, int exitCode) {
    int failed = failedStep(failedLocation);
    TimeStamp beganStamp = TimeStampOf(began);
    std::string text = "[NIGHT]\r\n";
    AddReportLine(text, "Program", "Hostcare");
    AddReportLine(text, "Began", beganStamp.text);
    AddReportLine(text, "Ended", LocalTimeStamp().text);
    AddReportLine(text, "Result", failed == STEP_COUNT ? "completed" : "failed");
    AddReportLine(text, "ExitCode", std::to_string(exitCode));
    AddReportLine(text, "FailedLocation", std::to_string(failed == STEP_COUNT ? 0 : failedLocation));
    AddReportLine(text, "FailedStep", failed == STEP_COUNT ? "" : nightSteps[failed].name);
    AddReportLine(text, "Steps", std::to_string(STEP_COUNT));
    for (int i = 0; i < STEP_COUNT; ++i)
        AddReportLine(text, ("Step" + std::to_string(i + 1)).c_str(),
                      stepOutcome(settings, i, failed) + ": " + nightSteps[i].name);
    addExpirex(text, beganStamp, failed);
    AddReportLine(text, "Records", std::to_string(nightRecords.size()));
    for (size_t i = 0; i < nightRecords.size(); ++i) {
        const NotedRecord& record = nightRecords[i];
        char code[16];
        // Each code is written as eight hex digits, so 5 becomes 0x00000005.
        snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(record.code));
        AddReportLine(text, ("Record" + std::to_string(i + 1)).c_str(),
                      record.stamp + "\t" + record.message + "\t" + code + "\t" + record.detail);
    }

    Path path;
    DWORD error = ReportPath(NIGHT_REPORT_NAME, path);
    if (error == 0) error = ReplaceReportFile(path, text);
    if (error != 0)
        writeStatusRecord(settings.rotSize, settings.generation, hostcareText(TEXT_OTHER_ERROR), error,
                          "HostcareNight.ini write error");
}

namespace {

// The seconds from one time stamp of the reports ("YYYY/MM/DD hh:mm:ss",
// local time) to another; -1 when either cannot be read.
long long secondsBetween(const std::string& from, const std::string& to) {
    // Each stamp is parsed into a struct tm, and year and month are shifted to tm's bases.
    // tm_isdst of -1 lets mktime decide daylight saving. For example, 01:00:00 to 02:30:15 on the
    // same day gives 5415.
    time_t times[2];
    const std::string* stamps[2] = {&from, &to};
    for (int i = 0; i < 2; ++i) {
        struct tm parts = {};
        if (sscanf(stamps[i]->c_str(), "%d/%d/%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                   &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
            return -1;
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        parts.tm_isdst = -1;
        times[i] = mktime(&parts);
        if (times[i] == static_cast<time_t>(-1)) return -1;
    }
    return static_cast<long long>(difftime(times[1], times[0]));
}

// Formats seconds for display. For example, 5415 gives "1 h 30 min 15 s" and 75 gives "1 min 15
// s". A negative value, which is how secondsBetween signals failure, gives "length unknown".
std::string duration(long long seconds) {
    if (seconds < 0) return "length unknown";
    char text[64];
    if (seconds >= 3600)
        snprintf(text, sizeof text, "%lld h %02lld min %02lld s", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else if (seconds >= 60)
        snprintf(text, sizeof text, "%lld min %02lld s", seconds / 60, seconds % 60);
    else
        snprintf(text, sizeof text, "%lld s", seconds);
    return text;
}

// A status record's line: its time, code and English meaning (the detail's
// too); the Shift-JIS original stays in Hostcare.csv.
void printRecord(const std::string& record) {
    // Splits the record on tabs into stamp, message, code and detail. resize(4) pads a short
    // record with empty fields and drops anything after a fourth tab. The message and the detail
    // are each translated, and each falls back to its own text when no format matches.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = record.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(record.substr(start, tab - start));
    fields.push_back(record.substr(start));
    fields.resize(4);
    std::string meaning = englishMeaning(fields[1].c_str());
    if (meaning.empty()) meaning = fields[1];
    std::string detail = fields[3].empty() ? "" : englishMeaning(fields[3].c_str());
    if (detail.empty()) detail = fields[3];
    printf("  %s  code %s  %s%s%s\n", fields[0].c_str(), fields[2].c_str(), meaning.c_str(),
           detail.empty() ? "" : " -- ", detail.c_str());
}

// Uses atoll, so text that is not a number, including an absent key's empty value, counts as 0.
long long number(const std::string& text) { return atoll(text.c_str()); }

// Expirex's part of the night in one paragraph; true when it went through
// without a word of warning.
bool printExpirex(const Path& report) {
    // Checks follow addExpirex's outcomes in order. Not reached is no warning. Not started, or no
    // fresh report, is a warning. Otherwise Expirex's own Outcome decides.
    std::string outcome = reportValue(report, "NIGHT", "Expirex");
    auto value = [&](const char* key) { return reportValue(report, "NIGHT", (std::string("Expirex") + key).c_str()); };
    if (outcome == "not reached") {
        printf("Expirex: not reached; the night ended before the ticket cleanup.\n");
        return true;
    }
    if (outcome.rfind("not started", 0) == 0) {
        printf("Expirex: NOT STARTED (%s); no ticket was deleted. Check that Expirex.exe is in the installation "
               "directory.\n", outcome.c_str() + strlen("not started: "));
        return false;
    }
    if (reportValue(report, "NIGHT", "ExpirexReport") != "written this night") {
        printf("Expirex: %s, but it wrote no run report this night (%s in the log directory), so what it deleted "
               "is not known. See its event log entries.\n", outcome.c_str(), EXPIREX_REPORT_NAME);
        return false;
    }
    std::string result = value("Outcome");
    if (result == "refused") {
        printf("Expirex: REFUSED to run (exit code %s): %s. No ticket was deleted.\n", value("ExitCode").c_str(),
               value("Reason").c_str());
        return false;
    }
    // Sums the six kept categories. Any that are missing or not numeric add 0.
    long long kept = number(value("KeptYoung")) + number(value("KeptReferenced")) + number(value("KeptNoKey")) +
                     number(value("KeptUnreadable")) + number(value("KeptPathTooLong")) + number(value("KeptChanged"));
    if (result == "failed")
        printf("Expirex: FAILED (exit code %s): %s.\n  Before that it deleted %s tickets.\n", value("ExitCode").c_str(),
               value("Reason").c_str(), value("Deleted").c_str());
    else
        printf("Expirex: completed (%s to %s): deleted %s tickets, %s bytes freed.\n", value("Began").c_str(),
               value("Ended").c_str(), value("Deleted").c_str(), value("BytesFreed").c_str());
    printf("  kept %lld: %s younger than the keeping limit (KeepingLimit %s), %s referenced by a job schedule, "
           "%s without a key, %s unreadable",
           kept, value("KeptYoung").c_str(), value("KeepingLimit").c_str(), value("KeptReferenced").c_str(),
           value("KeptNoKey").c_str(), value("KeptUnreadable").c_str());
    if (number(value("KeptPathTooLong")) > 0) printf(", %s with a path too long", value("KeptPathTooLong").c_str());
    if (number(value("KeptChanged")) > 0) printf(", %s changed while read", value("KeptChanged").c_str());
    printf(".\n  The web tier: %s.\n", value("WebTier").c_str());
    // clean requires a completed outcome, no ticket left undeleted and no warning text. A
    // completed run that kept tickets is still clean.
    bool clean = result == "completed" && number(value("NotDeleted")) == 0 && value("Warning").empty();
    if (!value("Warning").empty()) printf("  WARNING: %s.\n", value("Warning").c_str());
    if (number(value("NotDeleted")) > 0)
        printf("  %s tickets could not be deleted (message 12 in its event log names them).\n",
               value("NotDeleted").c_str());
    return clean;
}

}  // namespace

// Returns 3 when there is no report, 1 when the night failed, 2 when it completed with a warning,
// and 0 otherwise.
int printLastNight() {
    Path report;
    if (ReportPath(NIGHT_REPORT_NAME, report) != 0) {
        printf("No night report: the log directory (LogRoot of HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\"
               "Common\\Log) cannot be read.\n");
        return 3;
    }
    if (!fileExists(report)) {
        printf("No night report: %s does not exist. Hostcare has not ended a night since it began writing one, or "
               "the file was removed. Hostcare.csv and the event log hold the records.\n", report.Text());
        return 3;
    }
    std::string result = reportValue(report, "NIGHT", "Result");
    // Any Result other than "completed", including an empty one, counts as failed.
    bool failed = result != "completed";
    printf("Last night: %s", failed ? "FAILED" : "completed");
    if (failed)
        printf(" at the step \"%s\" (event location %s)", reportValue(report, "NIGHT", "FailedStep").c_str(),
               reportValue(report, "NIGHT", "FailedLocation").c_str());
    printf(".\n  From %s to %s (%s); Hostcare's exit code %s.\n", reportValue(report, "NIGHT", "Began").c_str(),
           reportValue(report, "NIGHT", "Ended").c_str(),
           duration(secondsBetween(reportValue(report, "NIGHT", "Began"), reportValue(report, "NIGHT", "Ended")))
               .c_str(),
           reportValue(report, "NIGHT", "ExitCode").c_str());

    printf("\nSteps:\n");
    // The loop runs to the count the report holds. A missing count reads as 0, and then no steps
    // print.
    long long steps = number(reportValue(report, "NIGHT", "Steps"));
    for (long long i = 1; i <= steps; ++i)
        printf("  %s\n", reportValue(report, "NIGHT", ("Step" + std::to_string(i)).c_str()).c_str());

    printf("\n");
    std::vector<std::string> warnings;
    if (!printExpirex(report)) warnings.push_back("Expirex (above)");

    // Every record but the night's end, a drive's free space and users who
    // were still connected at a query (and left in time) is a word of warning.
    long long records = number(reportValue(report, "NIGHT", "Records"));
    printf("\nStatus records of the night (Hostcare.csv): %lld\n", records);
    for (long long i = 1; i <= records; ++i) {
        std::string record = reportValue(report, "NIGHT", ("Record" + std::to_string(i)).c_str());
        printRecord(record);
        // Takes the message from the second tab field. With no tab, find returns npos and npos + 1
        // wraps to 0, so the whole record is taken.
        std::string message = record.substr(record.find('\t') + 1);
        message = message.substr(0, message.find('\t'));
        if (!sameText(message, TEXT_RESTART_END) && !sameText(message, TEXT_INFORMATION) &&
            !sameText(message, TEXT_USERS_CONNECTED)) {
            std::string meaning = englishMeaning(message.c_str());
            warnings.push_back(meaning.empty() ? "a status record (above)" : "\"" + meaning + "\"");
        }
    }

    // A failure outranks warnings, so a failed night returns 1 even when warnings were collected.
    int code = failed ? 1 : warnings.empty() ? 0 : 2;
    if (code == 0) printf("\nResult: the night completed cleanly.\n");
    if (code == 1) printf("\nResult: the night failed; the step above and its records say why.\n");
    if (code == 2) {
        std::string list;
        for (const std::string& warning : warnings) list += (list.empty() ? "" : "; ") + warning;
        printf("\nResult: the night completed with a warning: %s\n", list.c_str());
    }
    fflush(stdout);
    return code;
}
