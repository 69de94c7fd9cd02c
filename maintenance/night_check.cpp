/*
 * Prints a dry run of the maintenance night as tab-separated OK, WARN or FAIL rows on standard
 * output. checkNight first calls sendReportsToStandardError and then loads the settings. If the
 * load fails, loadFailureReason rereads the registry and Hostcare.ini in the load's order to name
 * a cause. If it succeeds, checkWithSettings walks the night's steps in order: settings, the pause
 * program, services, drives, connected users, the stop command, Expirex, the start command and the
 * resume program. A FAIL at a step the night cannot pass returns 1 at once, so later steps print
 * no row.
 */
#include "night_check.h"

#include "common/plain_number.h"
#include "common/registry.h"
#include "disk_check.h"
#include "ini_readers.h"
#include "log_writers.h"
#include "maintenance_settings.h"
#include "registry_readers.h"
#include "service_checks.h"
#include "user_check.h"

#include <cstdarg>
#include <string>

namespace {

// Prints the mark, a tab, the subject and a tab, then the format with its arguments, then a
// newline, so each finding is one line with three tab-separated fields.
void line(const char* mark, const char* subject, const char* format, ...) {
    printf("%s\t%s\t", mark, subject);
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    putchar('\n');
}

// Joins the names of the set flags in the table's order with ", ". For example, flags holding
// PRODUCT_VTX and PRODUCT_CS give "VTX, CS". Bits outside the table add nothing, and flags of 0
// give an empty string.
std::string editions(uint32_t flags) {
    static const struct {
        uint32_t flag;
        const char* name;
    } known[] = {{PRODUCT_ZOLT_BACK, "back-end"}, {PRODUCT_VTX, "VTX"}, {PRODUCT_VTXP, "VTXP"},
                 {PRODUCT_CS, "CS"}, {PRODUCT_HMX, "HMX"}};
    std::string text;
    for (const auto& edition : known)
        if (flags & edition.flag) text += (text.empty() ? "" : ", ") + std::string(edition.name);
    return text;
}

// Gives the words printed after a service name, as in "BZoltCS running". Any value not listed
// reads "in an unknown state".
const char* stateText(int32_t state) {
    switch (state) {
        case SVC_STATE_STOPPED: return "stopped";
        case SVC_STATE_START_PENDING: return "starting";
        case SVC_STATE_STOP_PENDING: return "stopping";
        case SVC_STATE_RUNNING: return "running";
        case SVC_STATE_CONTINUE_PENDING: return "continuing";
        case SVC_STATE_PAUSE_PENDING: return "pausing";
        case SVC_STATE_PAUSED: return "paused";
        case SVC_STATE_NOT_INSTALLED: return "not installed";
        default: return "in an unknown state";
    }
}

// The program of a command line, its first token as process creation takes
// it (quotes group blanks and are dropped).
std::string commandProgram(const char* commandLine) {
    // Leading blanks are skipped. After that, a blank ends the program only outside quotes, so
    // "\"C:\My Tools\stop.exe\" /q" gives C:\My Tools\stop.exe. An unclosed quote runs to the end
    // of the line. An empty or all-blank line gives an empty program.
    const char* p = commandLine;
    while (*p == ' ' || *p == '\t') ++p;
    std::string program;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else
            program.push_back(*p);
    }
    return program;
}

// Whether the program of a command line can be found as process creation
// finds it.
bool programFound(const std::string& program, std::string& where) {
    char found[MAX_PATH] = "";
    // With a null search path, SearchPathA uses the system's search order and adds .exe only when
    // the name has no extension. It returns 0 on failure, or the size it needs when the buffer is
    // too small, so a length of MAX_PATH or more counts as not found.
    DWORD length = SearchPathA(nullptr, program.c_str(), ".exe", sizeof found, found, nullptr);
    if (length == 0 || length >= sizeof found) return false;
    where = found;
    return true;
}

// One command of the night: 1 when its program is found.
int checkCommand(const char* subject, const char* commandLine) {
    // Returns 0 or 1 so that checkWithSettings can combine the stop and start results with &=. A
    // program that is not found names the bare program, not the whole command line.
    std::string program = commandProgram(commandLine), where;
    if (programFound(program, where)) {
        line("OK", subject, "%s (%s)", commandLine, where.c_str());
        return 1;
    }
    line("FAIL", subject, "%s: the program %s is not found", commandLine, program.c_str());
    return 0;
}

// A program of the installation directory that the night runs but goes on
// without.
void checkSuiteProgram(const char* subject, const char* name, const char* without) {
    // installPath returning 0 is taken as success. When it fails, path may still be empty, so the
    // row then names the bare file name. Either failure is only a WARN, and the third argument
    // says what the night loses.
    Path path;
    std::string where;
    if (installPath(name, path) == 0 && programFound(path.Text(), where))
        line("OK", subject, "%s", where.c_str());
    else
        line("WARN", subject, "%s is not found: %s", path.IsEmpty() ? name : path.Text(), without);
}

// One integer key of Hostcare.ini: the text written, the value the night
// uses (what it means in words) and, when the two differ or the value is
// outside what the key is for, a WARN that says the value was ignored.
void settingLine(const char* section, const char* key, int32_t low, int32_t high, int32_t used,
                 const std::string& meaning) {
    // A read count of 0 or less means the key is absent or empty. That is reported as OK, with the
    // meaning of the value the settings hold.
    char text[64] = "";
    int read = readIniString(nullptr, section, key, text, sizeof text);
    if (read <= 0) {
        line("OK", "setting", "%s %s missing: %s", section, key, meaning.c_str());
        return;
    }
    // IGNORED is added only when the parsed number differs from the value the settings hold. A
    // text that is odd but parses to the value in use warns without it.
    int32_t number = parseIniInteger(text);
    const char* ignored = number != used ? "IGNORED, " : "";
    // The not-a-number test comes before the range test, so a malformed text gets only that
    // warning even when its parsed value is also out of range.
    if (!IsPlainNumber(text))
        line("WARN", "setting", "%s %s=%s is not a number (read as %d): %s%s", section, key, text,
             static_cast<int>(number), ignored, meaning.c_str());
    else if (number < low || number > high)
        line("WARN", "setting", "%s %s=%s is outside %d-%d: %s%s", section, key, text, static_cast<int>(low),
             static_cast<int>(high), ignored, meaning.c_str());
    else
        line("OK", "setting", "%s %s=%s: %s", section, key, text, meaning.c_str());
}

// Prints rows for the four integer keys the night reads, judged against the ranges 0-1, 1-36, 1-10
// and 0-1. RETRY is judged only when CHECK is 1, because otherwise no user query is made.
void settingLines(const MaintenanceSettings& settings) {
    settingLine("EXECUTE", "CHECK", 0, 1, settings.checkUsers,
                settings.checkUsers == 1 ? "connected users are checked" : "connected users are not checked");
    if (settings.checkUsers == 1)
        settingLine("EXECUTE", "RETRY", 1, 36, settings.retryCount,
                    std::to_string(settings.retryCount > 0 ? settings.retryCount : 0) +
                        " connected-user queries, 10 minutes apart");
    else
        line("OK", "setting", "EXECUTE RETRY: not used, since users are not checked");
    settingLine("EXECUTE", "SLEEP", 1, 10, settings.sleepMinutes,
                "wait " + std::to_string(settings.sleepMinutes) + " minutes after the stop command");
    settingLine("DRIVE", "SEARCH", 0, 1, settings.diskSearch,
                settings.diskSearch == 1 ? "the drives' free space is checked" : "the drives are not checked");
}

// The document services of the installed editions: the night ends when one
// of them is not running.
bool isDocumentService(const MaintenanceSettings& settings, const char* name) {
    // A name counts as a document service when it equals the main service for the installed flags,
    // or the fixed HMX or CS name when that edition's flag is set. When mainDocumentService
    // returns null, only the fixed names can match.
    const char* main = mainDocumentService(settings.productFlags);
    return (main != nullptr && strcmp(name, main) == 0) ||
           ((settings.productFlags & PRODUCT_HMX) && strcmp(name, "BZoltHMX") == 0) ||
           ((settings.productFlags & PRODUCT_CS) && strcmp(name, "BZoltCS") == 0);
}

// The connected-user check: 1 when it can go through. Whether users leave
// in time cannot be known without asking the servers, which a look does not.
int checkUsers(const MaintenanceSettings& settings) {
    // The tests run in this order: CHECK not 1 passes at once, then the retry count is checked,
    // then the credentials.
    if (settings.checkUsers != 1) {
        line("OK", "users", "not checked (EXECUTE CHECK is not 1)");
        return 1;
    }
    if (settings.retryCount <= 0) {
        line("FAIL", "users", "EXECUTE RETRY gives no connected-user query, so the user check cannot succeed: the "
                              "night ends here. Set RETRY in Hostcare.ini to 1-36");
        return 0;
    }
    // Every edition but the back end connects with userinfo.ini's credentials.
    if (settings.productFlags & (PRODUCT_VTX | PRODUCT_VTXP | PRODUCT_CS | PRODUCT_HMX)) {
        // Holds the reason from credentialsUsable, sized for a path plus a message.
        char problem[MAX_PATH + 128];
        if (!credentialsUsable(problem, sizeof problem)) {
            line("FAIL", "users", "%s: the document servers cannot be asked for their users and the night ends "
                                  "here", problem);
            return 0;
        }
    }
    // Even a passing check is printed as a WARN, because the outcome depends on who is connected
    // when the night runs.
    line("WARN", "users", "depends on connected users: up to %d queries 10 minutes apart; if a user is still "
                          "connected at the last one the night ends here, else the cabinets go off line",
         settings.retryCount);
    return 1;
}

// Expirex refuses to run without its settings file; the night goes on.
void checkExpirexSettings() {
    // A directory named Expirex.ini counts as missing. Both failures only warn, because the night
    // goes on without the cleanup.
    Path path;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (installPath("Expirex.ini", path) != 0)
        line("WARN", "Expirex.ini", "the installation directory cannot be read: Expirex will refuse to run "
                                    "(exit code -1) and no ticket is deleted");
    else if (!GetFileAttributesExA(path.Text(), GetFileExInfoStandard, &attributes) ||
             (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        line("WARN", "Expirex.ini", "%s is missing: Expirex will refuse to run (exit code -1) and no ticket is "
                                    "deleted; the night goes on", path.Text());
    else
        line("OK", "Expirex.ini", "%s (Expirex /whatif shows what it would delete)", path.Text());
}

// Why the load failed, in plain words, found by reading again what the load
// reads, in its order; empty when none of these is the cause.
std::string loadFailureReason(const MaintenanceSettings& settings, uint32_t rc) {
    // Each test returns the first cause it finds, so the reason names the earliest failing read.
    // The order of tests has to follow loadSettings for the cause to be right. With no edition
    // flags, an rc of -1 (0xFFFFFFFF as unsigned) is blamed on the library, and any other code on
    // no installed edition.
    DWORD value = 0;
    for (const char* name : {"RotSize", "Generation"})
        if (readRegistryDword(HKEY_LOCAL_MACHINE, LOG_SETTINGS_KEY, name, &value) != 0)
            return std::string("the registry value ") + name + " of HKEY_LOCAL_MACHINE\\" LOG_SETTINGS_KEY +
                   " cannot be read";
    // The editions are known once the server information was received.
    if (settings.productFlags == 0)
        return rc == static_cast<uint32_t>(-1) ? "the server information library (KsiRecvServer2) fails"
                                               : "the server information reports no installed edition of the suite";
    Path ini;
    if (installPath("Hostcare.ini", ini) != 0)
        return "the installation directory (INSTALLDIR of HKEY_LOCAL_MACHINE\\" SUITE_BASE_KEY ") cannot be read";
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    // A failed attribute read is reported as missing. Unlike checkExpirexSettings, this test does
    // not rule out a directory.
    if (!GetFileAttributesExA(ini.Text(), GetFileExInfoStandard, &attributes)) return ini.Text() + std::string(" is missing");
    static const char* const integers[][2] = {{"EXECUTE", "CHECK"}, {"EXECUTE", "RETRY"}, {"EXECUTE", "SLEEP"}};
    for (const auto& key : integers) {
        int32_t number = 0;
        // Any nonzero return from readIniInt is reported as a key that is present but empty.
        if (readIniInt(key[0], key[1], number) != 0)
            return std::string("Hostcare.ini [") + key[0] + "] " + key[1] + " is there but empty; write a number";
    }
    for (const char* key : {"STOPSERVICE", "STARTSERVICE"}) {
        char command[COMMAND_BUFFER_SIZE];
        int read = readIniString(nullptr, "BATCH", key, command, sizeof command);
        if (read <= 0) return std::string("Hostcare.ini [BATCH] ") + key + " is missing or empty: the night needs it";
        // A read count at or above the buffer size is taken as a command that did not fit.
        if (static_cast<size_t>(read) >= COMMAND_BUFFER_SIZE)
            return std::string("Hostcare.ini [BATCH] ") + key + " is longer than 255 characters";
    }
    int32_t number = 0;
    if (readIniInt("DRIVE", "SEARCH", number) != 0) return "Hostcare.ini [DRIVE] SEARCH is there but empty; write a number";
    // An empty result means none of the rereads failed. checkNight then prints the raw code and
    // names the drive list or memory instead.
    return "";
}

// Returns 0 when the night would start its work and 1 otherwise. Each early return sits where the
// night itself stops.
int checkWithSettings(MaintenanceSettings& settings) {
    line("OK", "settings", "registry, server information and Hostcare.ini read (RotSize %d, Generation %d)",
         settings.rotSize, settings.generation);
    line("OK", "editions", "0x%04x: %s", static_cast<unsigned>(settings.productFlags),
         editions(settings.productFlags).c_str());
    settingLines(settings);
    checkSuiteProgram("schedules", "JobPause.exe", "the schedules are not paused");

    // These rows only inform. The verdict comes from checkServicesExist and
    // checkDocumentServicesRunning below, so a row can show FAIL while those calls decide. A state
    // that cannot be read is only a WARN here.
    for (int32_t i = 0; i < settings.serviceCount; ++i) {
        const char* name = settings.services[i].name;
        int32_t state = 0;
        int32_t rc = queryServiceState(settings, name, state);
        if (rc != 0)
            line("WARN", "service", "%s: its state cannot be read (%d)", name, rc);
        else if (state == SVC_STATE_NOT_INSTALLED)
            line("FAIL", "service", "%s not installed: a maintained service must exist", name);
        else if (state != SVC_STATE_RUNNING && isDocumentService(settings, name))
            line("FAIL", "service", "%s %s: a document service must be running (start it: sc start %s)", name,
                 stateText(state), name);
        else
            line("OK", "service", "%s %s", name, stateText(state));
    }
    if (checkServicesExist(settings) != 1) {
        line("FAIL", "services", "a maintained service does not exist: the night ends here");
        return 1;
    }
    if (checkDocumentServicesRunning(settings) != 1) {
        line("FAIL", "services", "a document service is not running: the night ends here");
        return 1;
    }
    line("OK", "services", "every maintained service exists and the document services run");

    if (settings.diskSearch != 1) {
        line("OK", "drives", "not checked (DRIVE SEARCH is not 1)");
    } else {
        for (int32_t i = 0; i < settings.driveCount; ++i) {
            const DriveEntry& drive = settings.drives[i];
            // A threshold of zero or less lists the drive but does not measure it.
            if (drive.thresholdPercent <= 0) {
                line("OK", "drive", "%s not measured (no threshold)", drive.rootPath);
                continue;
            }
            ULARGE_INTEGER available, total, free;
            int32_t percent = 0;
            // The percent is computed from total free bytes, not from the bytes available to the
            // caller. The mark is FAIL below the threshold, WARN below threshold plus
            // WARNING_MARGIN, and OK otherwise. For example, with threshold 10 and a margin of 5,
            // 12% is WARN and 15% is OK.
            if (!GetDiskFreeSpaceExA(drive.rootPath, &available, &total, &free) ||
                !freeSpacePercent(free.QuadPart, total.QuadPart, percent))
                line("FAIL", "drive", "%s: its free space cannot be read", drive.rootPath);
            else
                line(percent < drive.thresholdPercent                    ? "FAIL"
                     : percent < drive.thresholdPercent + WARNING_MARGIN ? "WARN"
                                                                         : "OK",
                     "drive", "%s %d%% free, threshold %d%%", drive.rootPath, percent, drive.thresholdPercent);
        }
        // Here too the verdict comes from checkDiskSpace, not from the rows above it.
        if (checkDiskSpace(settings) != 1) {
            line("FAIL", "drives", "a drive is short of space: the night stops the document services and ends here");
            return 1;
        }
    }

    // checkUsers prints its own row, so a failure returns without adding another.
    if (checkUsers(settings) != 1) return 1;

    // From here on nothing returns early. Missing suite programs only warn, and because the stop
    // and start results are ANDed, either missing command makes the result 1 while every remaining
    // row still prints.
    int commands = checkCommand("stop command", settings.stopCommand);
    line("OK", "wait", "%d minutes after the stop command", settings.sleepMinutes);
    checkSuiteProgram("Expirex", "Expirex.exe", "the night goes on without the ticket cleanup");
    checkExpirexSettings();
    commands &= checkCommand("start command", settings.startCommand);
    checkSuiteProgram("schedules", "JobResume.exe", "the schedules are not resumed");
    return commands == 1 ? 0 : 1;
}

}  // namespace

// Settings start zeroed and are released after a failed load too. The closing row states the
// verdict, and stdout is flushed before the exit code is returned.
int checkNight() {
    sendReportsToStandardError();
    MaintenanceSettings settings{};
    uint32_t rc = loadSettings(settings);
    int result = 1;
    if (rc != 0) {
        std::string reason = loadFailureReason(settings, rc);
        if (reason.empty())
            line("FAIL", "settings", "the settings cannot be loaded (code 0x%08x; the drive list of Hostcare.ini "
                                     "[DRIVE] or memory): the night ends at its start",
                 static_cast<unsigned>(rc));
        else
            line("FAIL", "settings", "%s: the night ends at its start (code 0x%08x)", reason.c_str(),
                 static_cast<unsigned>(rc));
    } else {
        result = checkWithSettings(settings);
    }
    releaseSettings(settings);
    line(result == 0 ? "OK" : "FAIL", "night", result == 0 ? "would start" : "would fail");
    fflush(stdout);
    return result;
}
