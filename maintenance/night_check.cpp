#include "night_check.h"

#include "disk_check.h"
#include "log_writers.h"
#include "maintenance_settings.h"
#include "registry_readers.h"
#include "service_checks.h"

#include <cstdarg>
#include <string>

namespace {

void line(const char* mark, const char* subject, const char* format, ...) {
    printf("%s\t%s\t", mark, subject);
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    putchar('\n');
}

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
    DWORD length = SearchPathA(nullptr, program.c_str(), ".exe", sizeof found, found, nullptr);
    if (length == 0 || length >= sizeof found) return false;
    where = found;
    return true;
}

// One command of the night: 1 when its program is found.
int checkCommand(const char* subject, const char* commandLine) {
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
    Path path;
    std::string where;
    if (installPath(name, path) == 0 && programFound(path.Text(), where))
        line("OK", subject, "%s", where.c_str());
    else
        line("WARN", subject, "%s is not found: %s", path.IsEmpty() ? name : path.Text(), without);
}

int checkWithSettings(MaintenanceSettings& settings) {
    line("OK", "settings", "registry, server information and Hostcare.ini read (RotSize %d, Generation %d)",
         settings.rotSize, settings.generation);
    line("OK", "editions", "0x%04x: %s", static_cast<unsigned>(settings.productFlags),
         editions(settings.productFlags).c_str());
    checkSuiteProgram("schedules", "JobPause.exe", "the schedules are not paused");

    for (int32_t i = 0; i < settings.serviceCount; ++i) {
        const char* name = settings.services[i].name;
        int32_t state = 0;
        int32_t rc = queryServiceState(settings, name, state);
        if (rc != 0)
            line("WARN", "service", "%s: its state cannot be read (%d)", name, rc);
        else
            line(state == SVC_STATE_NOT_INSTALLED ? "FAIL" : "OK", "service", "%s %s", name, stateText(state));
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
            if (drive.thresholdPercent <= 0) {
                line("OK", "drive", "%s not measured (no threshold)", drive.rootPath);
                continue;
            }
            ULARGE_INTEGER available, total, free;
            int32_t percent = 0;
            if (!GetDiskFreeSpaceExA(drive.rootPath, &available, &total, &free) ||
                !freeSpacePercent(free.QuadPart, total.QuadPart, percent))
                line("FAIL", "drive", "%s: its free space cannot be read", drive.rootPath);
            else
                line(percent < drive.thresholdPercent                    ? "FAIL"
                     : percent < drive.thresholdPercent + WARNING_MARGIN ? "WARN"
                                                                         : "OK",
                     "drive", "%s %d%% free, threshold %d%%", drive.rootPath, percent, drive.thresholdPercent);
        }
        if (checkDiskSpace(settings) != 1) {
            line("FAIL", "drives", "a drive is short of space: the night stops the document services and ends here");
            return 1;
        }
    }

    if (settings.checkUsers == 1)
        line("OK", "users", "checked: up to %d queries 10 minutes apart, then the cabinets go off line",
             settings.retryCount);
    else
        line("OK", "users", "not checked (EXECUTE CHECK is not 1)");

    int commands = checkCommand("stop command", settings.stopCommand);
    line("OK", "wait", "%d minutes after the stop command", settings.sleepMinutes);
    checkSuiteProgram("Expirex", "Expirex.exe", "the night goes on without the ticket cleanup");
    commands &= checkCommand("start command", settings.startCommand);
    checkSuiteProgram("schedules", "JobResume.exe", "the schedules are not resumed");
    return commands == 1 ? 0 : 1;
}

}  // namespace

int checkNight() {
    sendReportsToStandardError();
    MaintenanceSettings settings{};
    uint32_t rc = loadSettings(settings);
    int result = 1;
    if (rc != 0)
        line("FAIL", "settings", "the load fails with 0x%08x (its status record is on standard error)",
             static_cast<unsigned>(rc));
    else
        result = checkWithSettings(settings);
    releaseSettings(settings);
    line(result == 0 ? "OK" : "FAIL", "night", result == 0 ? "would start" : "would fail");
    fflush(stdout);
    return result;
}
