// The service control manager of the sandbox host. The services are the
// lines of services.txt in the host directory, a table that an administrator
// reads and writes by hand (see docs/sandbox.md):
//
//   ; name             state    start    behaviour
//   OakTomcatService   running  auto     stop=3
//
// Every call reads the table afresh under an exclusive lock on the file and
// writes back what it changed, so the programs of a night, the stop and
// start commands and the sc tool all work on one table, and the night's
// effect on the services stays visible in it. Stopping and starting take
// the time their line asks for on the sandbox clock: a pending state carries
// its end ("until=...") and the first call that sees it due settles it.
// Each change is also appended to services.log, so a night can be followed
// afterwards.
#include "sandbox_internal.h"
#include "sandbox_test_hooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct SandboxServiceHandle {
    bool manager = false;
    std::string name;  // the service's name as the table spells it
    DWORD access = 0;
    bool closeFails = false;
};

namespace {

const char TABLE_FILE[] = "services.txt";

// How a service answers a stop or a start request.
enum class Answer { After, Never, Refuse };

struct Service {
    std::string name;
    DWORD state = SERVICE_STOPPED;
    DWORD startType = SERVICE_DEMAND_START;
    Answer onStop = Answer::After;
    int64_t stopMs = 0;
    Answer onStart = Answer::After;
    int64_t startMs = 0;
    bool openDenied = false, queryDenied = false, configDenied = false, closeFails = false;
    bool pendingEnds = false;  // the pending state ends at untilMs
    int64_t untilMs = 0;

    // Where the line came from, to write it back in its own layout.
    size_t line = 0;
    size_t stateColumn = 0;            // where the state began as written
    std::vector<std::string> words;    // the behaviour words other than until=
    std::string comment;               // a trailing "; ..." as written
    bool changed = false;
    DWORD stateRead = 0, startTypeRead = 0;  // as the file had them, for the journal
};

struct Table {
    std::vector<std::string> lines;  // each with its own line end
    std::vector<Service> services;
    bool writable = true;
    std::vector<std::pair<int64_t, std::string>> settled;  // services.log lines of ended pending states

    // The services by name as Windows compares them (ASCII letters in
    // either case), so that a table of any length is read in one pass.
    std::unordered_map<std::string, size_t> byName;

    static std::string Folded(const std::string& name) {
        std::string folded = name;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return folded;
    }
    Service* Find(const std::string& name) {
        auto at = byName.find(Folded(name));
        return at == byName.end() ? nullptr : &services[at->second];
    }
    void Add(const Service& service) {
        byName.emplace(Folded(service.name), services.size());
        services.push_back(service);
    }
};

std::set<SandboxServiceHandle*>& OpenHandles() {
    static std::set<SandboxServiceHandle*> handles;
    return handles;
}

const char* const STATE_NAMES[] = {nullptr,         "stopped",      "start_pending", "stop_pending",
                                   "running",       "continue_pending", "pause_pending", "paused"};
const char* const START_NAMES[] = {"boot", "system", "auto", "demand", "disabled"};

bool SameWord(const std::string& word, const char* name) {
    if (word.size() != strlen(name)) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = static_cast<char>(tolower(static_cast<unsigned char>(word[i])));
        if (c == '-') c = '_';
        if (c != name[i]) return false;
    }
    return true;
}

bool ParseNumber(const std::string& text, unsigned long& value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    value = strtoul(text.c_str(), nullptr, 10);
    return true;
}

bool ParseState(const std::string& word, DWORD& state) {
    for (DWORD i = 1; i <= SERVICE_PAUSED; ++i)
        if (SameWord(word, STATE_NAMES[i])) return state = i, true;
    unsigned long number;  // any other value a service may report
    if (ParseNumber(word, number)) return state = static_cast<DWORD>(number), true;
    return false;
}

std::string StateWord(DWORD state) {
    if (state >= SERVICE_STOPPED && state <= SERVICE_PAUSED) return STATE_NAMES[state];
    return std::to_string(state);
}

bool ParseStartType(const std::string& word, DWORD& type) {
    for (DWORD i = 0; i <= SERVICE_DISABLED; ++i)
        if (SameWord(word, START_NAMES[i])) return type = i, true;
    unsigned long number;
    if (ParseNumber(word, number) && number <= SERVICE_DISABLED) return type = static_cast<DWORD>(number), true;
    return false;
}

// "3", "0.5": seconds of the sandbox clock; "never"; "refuse".
bool ParseAnswer(const std::string& value, Answer& answer, int64_t& ms) {
    if (SameWord(value, "never")) return answer = Answer::Never, true;
    if (SameWord(value, "refuse")) return answer = Answer::Refuse, true;
    if (value.empty() || !(isdigit(static_cast<unsigned char>(value[0])))) return false;
    char* end = nullptr;
    double seconds = strtod(value.c_str(), &end);
    if (*end != '\0' || !std::isfinite(seconds) || seconds > 86400.0 * 365) return false;
    answer = Answer::After;
    ms = static_cast<int64_t>(std::llround(seconds * 1000));
    return true;
}

// The end of a pending state, in local time: 2007/03/05T02:10:07.250.
std::string FormatTime(int64_t ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm fields;
    localtime_r(&seconds, &fields);
    char text[64];
    snprintf(text, sizeof text, "%04d/%02d/%02dT%02d:%02d:%02d.%03d", fields.tm_year + 1900, fields.tm_mon + 1,
             fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

bool ParseTime(const std::string& text, int64_t& ms) {
    struct tm fields = {};
    int milliseconds = 0;
    char rest = 0;
    int n = sscanf(text.c_str(), "%d/%d/%dT%d:%d:%d.%3d%c", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                   &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &milliseconds, &rest);
    if (n != 6 && n != 7) return false;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    time_t seconds = mktime(&fields);
    if (seconds == static_cast<time_t>(-1)) return false;
    ms = static_cast<int64_t>(seconds) * 1000 + milliseconds;
    return true;
}

// Parses one line of the table. Returns false with a fault for a line that
// is not a service line, a comment or blank.
bool ParseLine(const std::string& text, size_t index, Table& table, std::string& fault) {
    // A table is text: a NUL byte (a file cut short by a crash, a binary
    // file put in its place) makes the line unreadable.
    if (text.find('\0') != std::string::npos) return fault = "the line holds a NUL byte", false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::vector<std::pair<size_t, std::string>> fields;
    std::string comment;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (blank(c)) {
            ++i;
            continue;
        }
        if (c == ';' || c == '#') {
            if (fields.empty()) return true;  // a comment line
            comment = text.substr(i);
            while (!comment.empty() && (comment.back() == '\n' || comment.back() == '\r')) comment.pop_back();
            break;
        }
        size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        fields.emplace_back(start, text.substr(start, i - start));
    }
    if (fields.empty()) return true;  // a blank line
    Service service;
    service.name = fields[0].second;
    service.line = index;
    service.comment = comment;
    if (fields.size() > 1) service.stateColumn = fields[1].first;
    if (table.Find(service.name)) return fault = "the service " + service.name + " is listed twice", false;
    if (fields.size() < 3) return fault = "a service line needs a name, a state and a start type", false;
    if (!ParseState(fields[1].second, service.state)) return fault = "unknown state " + fields[1].second, false;
    if (!ParseStartType(fields[2].second, service.startType))
        return fault = "unknown start type " + fields[2].second, false;
    for (size_t f = 3; f < fields.size(); ++f) {
        const std::string& word = fields[f].second;
        size_t eq = word.find('=');
        std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
        bool ok = eq != std::string::npos;
        if (!ok) {
        } else if (SameWord(key, "stop")) {
            ok = ParseAnswer(value, service.onStop, service.stopMs);
        } else if (SameWord(key, "start")) {
            ok = ParseAnswer(value, service.onStart, service.startMs);
        } else if (SameWord(key, "open")) {
            ok = service.openDenied = SameWord(value, "denied");
        } else if (SameWord(key, "query")) {
            ok = service.queryDenied = SameWord(value, "denied");
        } else if (SameWord(key, "config")) {
            ok = service.configDenied = SameWord(value, "denied");
        } else if (SameWord(key, "close")) {
            ok = service.closeFails = SameWord(value, "fail");
        } else if (SameWord(key, "until")) {
            // Written back from the state, not kept as a word.
            if ((service.pendingEnds = ParseTime(value, service.untilMs))) continue;
            ok = false;
        } else {
            ok = false;
        }
        if (!ok) return fault = "the behaviour " + word + " is not understood", false;
        service.words.push_back(word);
    }
    service.stateRead = service.state;
    service.startTypeRead = service.startType;
    table.Add(service);
    return true;
}

// Writes a changed service line back in the table's usual layout: the state
// where it began before (at least one blank after the name), padded to 17
// characters (the longest state and a blank), the start type padded to 10,
// the behaviour words one blank apart, a trailing comment two blanks after.
// The lines that did not change stay as written.
void Render(Table& table, const Service& service) {
    std::string line = service.name;
    do line += ' ';
    while (line.size() < service.stateColumn);
    std::string state = StateWord(service.state);
    line += state;
    line.append(state.size() < 17 ? 17 - state.size() : 1, ' ');
    std::string start = START_NAMES[service.startType];
    line += start;
    std::vector<std::string> words = service.words;
    if (service.pendingEnds) words.push_back("until=" + FormatTime(service.untilMs));
    if (!words.empty()) line.append(10 - start.size(), ' ');
    for (size_t w = 0; w < words.size(); ++w) line += (w ? " " : "") + words[w];
    if (!service.comment.empty()) line += "  " + service.comment;
    std::string& old = table.lines[service.line];
    size_t end = old.find_last_not_of("\r\n");
    std::string ending = end == std::string::npos ? old : old.substr(end + 1);
    old = line + (ending.empty() ? "\n" : ending);
}

std::string JournalStamp(int64_t ms) {
    std::string stamp = FormatTime(ms);
    stamp[10] = ' ';
    return stamp;
}

// A pending state whose end has come: the service has stopped or runs. The
// journal has it at the time it ended, the work of no program.
void Settle(Table& table, Service& service, int64_t now) {
    if (!service.pendingEnds || now < service.untilMs) return;
    DWORD before = service.state;
    if (service.state == SERVICE_STOP_PENDING) service.state = SERVICE_STOPPED;
    else if (service.state == SERVICE_START_PENDING) service.state = SERVICE_RUNNING;
    service.pendingEnds = false;
    service.changed = true;
    if (service.state != before)
        table.settled.emplace_back(service.untilMs, JournalStamp(service.untilMs) + "\t(settled)\t" + service.name +
                                                        "\t" + StateWord(before) + " -> " + StateWord(service.state) +
                                                        "\n");
    service.stateRead = service.state;
}

// A fault of the table is told once per process, not at every call.
void ReportFault(const std::string& path, const std::string& fault) {
    static std::string reported;
    if (fault == reported) return;
    reported = fault;
    fprintf(stderr, "%s: %s; the service control manager cannot use it\n", path.c_str(), fault.c_str());
}

// The program that made a change, as the journal names it.
std::string ProgramName() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "?";
    path[n] = '\0';
    const char* base = strrchr(path, '/');
    return base ? base + 1 : path;
}

// Appends what changed to services.log beside the table, one line per
// change: the sandbox time, the program, the service and the change.
void Journal(const std::string& root, Table& table, int64_t now) {
    std::stable_sort(table.settled.begin(), table.settled.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string lines;
    for (const auto& line : table.settled) lines += line.second;
    std::string stamp = JournalStamp(now);
    std::string program = ProgramName();
    for (const Service& service : table.services) {
        if (service.state != service.stateRead)
            lines += stamp + "\t" + program + "\t" + service.name + "\t" + StateWord(service.stateRead) + " -> " +
                     StateWord(service.state) + "\n";
        if (service.startType != service.startTypeRead)
            lines += stamp + "\t" + program + "\t" + service.name + "\tstart type " +
                     START_NAMES[service.startTypeRead] + " -> " + START_NAMES[service.startType] + "\n";
    }
    if (lines.empty()) return;
    std::string path = root + "/services.log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
        fprintf(stderr, "%s could not be written\n", path.c_str());
    if (fd >= 0) close(fd);
}

// Runs use on the table under the file's lock and writes back the services
// it changed (or that settled). use returns 0 or a Windows error code; a
// table that cannot be read gives ERROR_BADDB.
template <class Use>
DWORD WithTable(Use use) {
    const char* root = sandbox::HostRoot();
    if (root == nullptr) return ERROR_DATABASE_DOES_NOT_EXIST;
    std::string path = std::string(root) + "/" + TABLE_FILE;
    Table table;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        table.writable = false;
    }
    if (fd < 0 && errno != ENOENT) return ERROR_BADDB;
    if (fd >= 0) {
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        std::string text;
        char buffer[8192];
        ssize_t n;
        while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
            text.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            table.lines.push_back(text.substr(start, end - start));
            start = end;
        }
        for (size_t i = 0; i < table.lines.size(); ++i) {
            std::string fault;
            if (!ParseLine(table.lines[i], i, table, fault)) {
                close(fd);
                ReportFault(path, "line " + std::to_string(i + 1) + ": " + fault);
                return ERROR_BADDB;
            }
        }
    }
    int64_t now = sandbox::ClockNowMs();
    for (Service& service : table.services) Settle(table, service, now);
    DWORD error = use(table, now);
    bool changed = false;
    for (Service& service : table.services)
        if (service.changed) Render(table, service), changed = true;
    if (changed && table.writable && fd >= 0) {
        std::string out;
        for (const std::string& line : table.lines) out += line;
        if (ftruncate(fd, 0) != 0 || pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) {
            fprintf(stderr, "%s could not be written\n", path.c_str());
            if (error == 0) error = ERROR_ACCESS_DENIED;
        } else {
            Journal(root, table, now);
        }
    } else if (changed && error == 0) {
        error = ERROR_ACCESS_DENIED;  // a read-only table keeps its services as they are
    }
    if (fd >= 0) close(fd);
    return error;
}

SandboxServiceHandle* AsService(SC_HANDLE handle, DWORD access, DWORD& error) {
    if (OpenHandles().count(handle) == 0 || handle->manager) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if ((handle->access & access) != access) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return handle;
}

void Describe(const Service& service, int64_t now, LPSERVICE_STATUS status) {
    if (status == nullptr) return;
    memset(status, 0, sizeof *status);
    status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status->dwCurrentState = service.state;
    bool stoppable = service.onStop != Answer::Refuse &&
                     (service.state == SERVICE_RUNNING || service.state == SERVICE_PAUSED);
    status->dwControlsAccepted = stoppable ? SERVICE_ACCEPT_STOP : 0;
    if (service.pendingEnds && service.untilMs > now) status->dwWaitHint = static_cast<DWORD>(service.untilMs - now);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The next state of a service asked to stop or start, and when it is
// reached.
void Begin(Service& service, Answer answer, int64_t delayMs, DWORD pending, DWORD reached, int64_t now) {
    service.changed = true;
    service.pendingEnds = false;
    if (answer == Answer::After && delayMs == 0) {
        service.state = reached;
        return;
    }
    service.state = pending;
    if (answer == Answer::After) {
        service.pendingEnds = true;
        service.untilMs = now + delayMs;
    }
}

}  // namespace

namespace sandbox {

unsigned OpenServiceHandleCount() { return static_cast<unsigned>(OpenHandles().size()); }

}  // namespace sandbox

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
    if (sandbox::FailsWithLastError("OpenSCManagerA")) return nullptr;
    if (machineName != nullptr && *machineName != '\0') {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);  // only the local machine is reachable
        return nullptr;
    }
    if (databaseName != nullptr && _stricmp(databaseName, SERVICES_ACTIVE_DATABASEA) != 0) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    std::string setting;
    if (sandbox::HostSetting("Host", "ServiceManager", setting) && _stricmp(setting.c_str(), "denied") == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (DWORD error = WithTable([](Table&, int64_t) -> DWORD { return 0; })) {
        SetLastError(error);
        return nullptr;
    }
    auto* handle = new SandboxServiceHandle;
    handle->manager = true;
    handle->access = desiredAccess;
    OpenHandles().insert(handle);
    SetLastError(0);
    return handle;
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
    if (sandbox::FailsWithLastError("OpenServiceA")) return nullptr;
    if (OpenHandles().count(manager) == 0 || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (serviceName == nullptr || *serviceName == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    auto handle = std::make_unique<SandboxServiceHandle>();
    DWORD error = WithTable([&](Table& table, int64_t) -> DWORD {
        Service* service = table.Find(serviceName);
        if (service == nullptr) return ERROR_SERVICE_DOES_NOT_EXIST;
        if (service->openDenied) return ERROR_ACCESS_DENIED;
        handle->name = service->name;
        handle->closeFails = service->closeFails;
        return 0;
    });
    if (error != 0) {
        SetLastError(error);
        return nullptr;
    }
    handle->access = desiredAccess;
    OpenHandles().insert(handle.get());
    SetLastError(0);
    return handle.release();
}

BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
    if (sandbox::FailsWithLastError("QueryServiceStatus")) return FALSE;
    DWORD error = 0;
    SandboxServiceHandle* service = AsService(handle, SERVICE_QUERY_STATUS, error);
    if (service == nullptr) return Fail(error);
    if (status == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    error = WithTable([&](Table& table, int64_t now) -> DWORD {
        Service* entry = table.Find(service->name);
        if (entry == nullptr) return ERROR_SERVICE_DOES_NOT_EXIST;  // taken off the table meanwhile
        if (entry->queryDenied) return ERROR_ACCESS_DENIED;
        Describe(*entry, now, status);
        return 0;
    });
    return error ? Fail(error) : TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
    if (sandbox::FailsWithLastError("ControlService")) return FALSE;
    DWORD error = 0;
    SandboxServiceHandle* service = AsService(handle, control == SERVICE_CONTROL_STOP ? SERVICE_STOP : 0, error);
    if (service == nullptr) return Fail(error);
    if (status == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (control != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);  // only stops are offered
    error = WithTable([&](Table& table, int64_t now) -> DWORD {
        Service* entry = table.Find(service->name);
        if (entry == nullptr) return ERROR_SERVICE_DOES_NOT_EXIST;
        DWORD result = 0;
        if (entry->state == SERVICE_STOPPED) {
            result = ERROR_SERVICE_NOT_ACTIVE;
        } else if (entry->state != SERVICE_RUNNING && entry->state != SERVICE_PAUSED) {
            result = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;  // busy starting or stopping
        } else if (entry->onStop == Answer::Refuse) {
            result = ERROR_INVALID_SERVICE_CONTROL;
        } else {
            Begin(*entry, entry->onStop, entry->stopMs, SERVICE_STOP_PENDING, SERVICE_STOPPED, now);
        }
        Describe(*entry, now, status);
        return result;
    });
    return error ? Fail(error) : TRUE;
}

BOOL StartServiceA(SC_HANDLE handle, DWORD argumentCount, LPCSTR* arguments) {
    if (sandbox::FailsWithLastError("StartServiceA")) return FALSE;
    (void)argumentCount;  // the sandbox's services take no arguments
    (void)arguments;
    DWORD error = 0;
    SandboxServiceHandle* service = AsService(handle, SERVICE_START, error);
    if (service == nullptr) return Fail(error);
    error = WithTable([&](Table& table, int64_t now) -> DWORD {
        Service* entry = table.Find(service->name);
        if (entry == nullptr) return ERROR_SERVICE_DOES_NOT_EXIST;
        if (entry->startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
        if (entry->state != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
        if (entry->onStart == Answer::Refuse) return ERROR_SERVICE_REQUEST_TIMEOUT;
        Begin(*entry, entry->onStart, entry->startMs, SERVICE_START_PENDING, SERVICE_RUNNING, now);
        return 0;
    });
    return error ? Fail(error) : TRUE;
}

// Only the start type can be changed; every other part of the
// configuration must be left as it is (SERVICE_NO_CHANGE, null texts).
BOOL ChangeServiceConfigA(SC_HANDLE handle, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCSTR binaryPathName, LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies,
                          LPCSTR serviceStartName, LPCSTR password, LPCSTR displayName) {
    if (sandbox::FailsWithLastError("ChangeServiceConfigA")) return FALSE;
    DWORD error = 0;
    SandboxServiceHandle* service = AsService(handle, SERVICE_CHANGE_CONFIG, error);
    if (service == nullptr) return Fail(error);
    if (serviceType != SERVICE_NO_CHANGE || errorControl != SERVICE_NO_CHANGE || binaryPathName || loadOrderGroup ||
        tagId || dependencies || serviceStartName || password || displayName ||
        (startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED))
        return Fail(ERROR_INVALID_PARAMETER);
    error = WithTable([&](Table& table, int64_t) -> DWORD {
        Service* entry = table.Find(service->name);
        if (entry == nullptr) return ERROR_SERVICE_DOES_NOT_EXIST;
        if (entry->configDenied) return ERROR_ACCESS_DENIED;
        if (startType != SERVICE_NO_CHANGE && startType != entry->startType) {
            entry->startType = startType;
            entry->changed = true;
        }
        return 0;
    });
    return error ? Fail(error) : TRUE;
}

// A service line with close=fail makes the close of its handles report a
// failure (as when the manager's end of the connection is lost); the handle
// is released all the same.
BOOL CloseServiceHandle(SC_HANDLE handle) {
    auto it = OpenHandles().find(handle);
    if (it == OpenHandles().end()) return Fail(ERROR_INVALID_HANDLE);
    std::unique_ptr<SandboxServiceHandle> released(*it);
    OpenHandles().erase(it);
    if (released->closeFails) return Fail(RPC_S_CALL_FAILED);
    // A failure on demand releases the handle all the same.
    if (sandbox::FailsWithLastError("CloseServiceHandle")) return FALSE;
    return TRUE;
}
