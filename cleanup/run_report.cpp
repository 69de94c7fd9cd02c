/*
 * Builds the [RUN] section of the run report as one text, from the driver's RunRecord, the
 * settings in force in cleanupSettings and the sweep's counts in sweepTally, then replaces the
 * report file with it. The order of the AddReportLine calls is the order of the keys in the file.
 */
#include "run_report.h"

#include "catalogue.h"
#include "cleanup_settings.h"
#include "common/report_file.h"
#include "common/time_stamp.h"

namespace {

// The report's key of each verdict, in the verdicts' order.
const char* const verdictKeys[VERDICT_COUNT] = {
    "ToDelete", "KeptYoung", "KeptReferenced", "KeptNoKey", "KeptUnreadable", "KeptPathTooLong", "KeptChanged", "Gone",
};

std::string Number(uint64_t value) { return std::to_string(value); }

}  // namespace

void WriteRunReport(const RunRecord& record, int exitCode) {
    std::string text = "[RUN]\r\n";
    AddReportLine(text, "Program", "Expirex");
    AddReportLine(text, "Began", TimeStampOf(record.began).text);
    AddReportLine(text, "Ended", LocalTimeStamp().text);
    // A run with no option still writes the Option key, with nothing after it, rather than passing
    // a null pointer.
    AddReportLine(text, "Option", record.option != nullptr ? record.option : "");
    AddReportLine(text, "Outcome", record.outcome);
    AddReportLine(text, "Reason", record.reason);
    AddReportLine(text, "ExitCode", std::to_string(exitCode));
    // These are the values in force at the end of the run, after Initialize 1 and any option have
    // changed what the file gave.
    AddReportLine(text, "Tomcat", std::to_string(cleanupSettings.tomcat));
    AddReportLine(text, "WatchTime", std::to_string(cleanupSettings.watchTime));
    AddReportLine(text, "KeepingLimit", std::to_string(cleanupSettings.keepingLimit));
    AddReportLine(text, "Initialize", std::to_string(cleanupSettings.initialize));
    AddReportLine(text, "InitializeCnt", std::to_string(cleanupSettings.initializeCnt));
    AddReportLine(text, "AuthReference", std::to_string(cleanupSettings.authReference));
    AddReportLine(text, "Swept", record.swept ? "1" : "0");
    AddReportLine(text, "Warning", record.warning);
    // Each verdict's count is written under verdictKeys at the same index, so that table must keep
    // the verdicts' order and hold VERDICT_COUNT names.
    for (int verdict = 0; verdict < VERDICT_COUNT; ++verdict)
        AddReportLine(text, verdictKeys[verdict], Number(sweepTally.counts[verdict]));
    AddReportLine(text, "Deleted", Number(sweepTally.deleted));
    AddReportLine(text, "NotDeleted", Number(sweepTally.notDeleted));
    AddReportLine(text, "GoneAtDeletion", Number(sweepTally.goneAtDeletion));
    AddReportLine(text, "BytesFreed", Number(sweepTally.bytesFreed));
    AddReportLine(text, "WebTier", record.webTier);

    Path path;
    DWORD error = ReportPath(EXPIREX_REPORT_NAME, path);
    // The file is replaced only when its path was found; whichever step failed first supplies the
    // error that is logged.
    if (error == 0) error = ReplaceReportFile(path, text);
    // The failure is one more entry through LogMessage; it does not change the exit code the
    // driver returns.
    if (error != 0) LogMessage("The run report ExpirexRun.ini was not able to be written.[0x%08x]", static_cast<unsigned>(error));
}
