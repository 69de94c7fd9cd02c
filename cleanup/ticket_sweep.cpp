#include "ticket_sweep.h"

#include "catalogue.h"
#include "cleanup_settings.h"
#include "contracts/event_log.h"
#include "install_directory.h"
#include "ticket_reader.h"

#include <new>

namespace {

constexpr unsigned long NO_TICKET_DIRECTORY = 0x8004021A;

const char authDirectoryName[] = "\\var\\common\\pine_ticket\\auth";
const char masterDirectoryName[] = "\\var\\common\\pine_ticket\\master";

void LogNotAcquired(unsigned long code) {
    WriteEventLog(1, LoadMessage(10), static_cast<unsigned>(code));
}

// The ticket store's installation directory, "InstallDir" of OakCommon2, in
// a calloc'd buffer; null (after message 10) when it cannot be read.
char* ReadTicketStoreRoot() {
    char* root = nullptr;
    LSTATUS rc = ReadInstallDirectory("SOFTWARE\\KELDA\\OakCommon2", "InstallDir", "INSTALLDIR", &root);
    if (rc != ERROR_SUCCESS) {
        LogNotAcquired(static_cast<unsigned long>(rc));
        return nullptr;
    }
    return root;
}

// Joins the texts into a MAX_PATH buffer; false, with the buffer empty, when
// the result would not fit: a cut path must never name another file.
bool JoinPath(char (&path)[MAX_PATH], const char* first, const char* second, const char* third = "") {
    size_t a = strlen(first), b = strlen(second), c = strlen(third);
    if (a + b + c + 1 > sizeof path) {
        path[0] = '\0';
        return false;
    }
    memcpy(path, first, a);
    memcpy(path + a, second, b);
    memcpy(path + a + b, third, c + 1);
    return true;
}

// A directory of the ticket store below its installation directory; false
// (after message 10) when the path would not fit.
bool StoreDirectory(char (&directory)[MAX_PATH], const char* root, const char* name) {
    if (JoinPath(directory, root, name)) return true;
    LogNotAcquired(TICKET_PATH_TOO_LONG);
    return false;
}

// The same after the operation's own lookup of the installation directory.
bool TicketDirectory(char (&directory)[MAX_PATH], const char* name) {
    char* root = ReadTicketStoreRoot();
    if (root == nullptr) return false;
    bool fits = StoreDirectory(directory, root, name);
    free(root);
    return fits;
}

// Local midnight of the run day, keepingLimit days back. Computed in the
// platform's time_t, so that it holds past 2038.
time_t KeepingCutoff() {
    time_t now = time(nullptr);
    const struct tm* local = localtime(&now);
    // Without a local time, a full day back keeps at least what midnight would.
    time_t sinceMidnight = local != nullptr
                               ? local->tm_sec + 60 * local->tm_min + 3600 * static_cast<time_t>(local->tm_hour)
                               : 86399;
    return now - sinceMidnight - static_cast<time_t>(cleanupSettings.keepingLimit) * 86400;
}

bool IsCandidate(const struct _finddata_t& entry, time_t cutoff) {
    return cleanupSettings.keepingLimit <= 0 || entry.time_create < cutoff;
}

bool IsDotEntry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// A directory listing, closed when the operation that opened it ends, also
// when a ticket's reading throws.
struct Listing {
    intptr_t handle = -1;
    struct _finddata_t entry;

    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() {
        if (handle != -1) _findclose(handle);
    }
    bool Next() { return _findnext(handle, &entry) == 0; }
};

// Lists a ticket directory; false (after message 10) when it yields no first
// entry or its search pattern would not fit.
bool ListDirectory(const char* directory, Listing& listing) {
    char pattern[MAX_PATH];
    if (!JoinPath(pattern, directory, "\\*")) {
        LogNotAcquired(TICKET_PATH_TOO_LONG);
        return false;
    }
    listing.handle = _findfirst(pattern, &listing.entry);
    if (listing.handle == -1) LogNotAcquired(NO_TICKET_DIRECTORY);
    return listing.handle != -1;
}

// Counts the entries of a ticket directory; false (after message 10) when it
// cannot be listed.
bool CountEntries(const char* directory, int32_t& count) {
    Listing listing;
    if (!ListDirectory(directory, listing)) return false;
    count = 0;
    do {
        if (!IsDotEntry(listing.entry.name)) ++count;
    } while (listing.Next());
    return true;
}

// The value of the first property named "key" in any case, or null.
const std::string* FindKey(const TicketProperties& properties) {
    for (const auto& [name, value] : properties)
        if (_strcmpi(name.c_str(), "key") == 0) return &value;
    return nullptr;
}

bool IsReferenced(const std::string& key, char** references, int32_t count) {
    if (references == nullptr) return false;
    for (int32_t i = 0; i < count; ++i)
        if (references[i] != nullptr && _strcmpi(key.c_str(), references[i]) == 0) return true;
    return false;
}

// The full path of a listed entry that is a deletion candidate; false for
// "." and "..", for an entry that is not old enough, and (after message 10)
// for one whose path would not fit, which is therefore kept.
bool CandidatePath(const struct _finddata_t& entry, time_t cutoff, const char* directory, char (&path)[MAX_PATH]) {
    if (IsDotEntry(entry.name) || !IsCandidate(entry, cutoff)) return false;
    if (JoinPath(path, directory, "\\", entry.name)) return true;
    LogNotAcquired(TICKET_PATH_TOO_LONG);
    return false;
}

void DeleteTicket(const char* path, const char* name) {
    if (_unlink(path) != 0) WriteEventLog(1, LoadMessage(12), name);
}

}  // namespace

void SweepMasterTickets() {
    char directory[MAX_PATH];
    if (!TicketDirectory(directory, masterDirectoryName)) return;
    time_t cutoff = KeepingCutoff();
    Listing listing;
    if (!ListDirectory(directory, listing)) return;
    const struct _finddata_t& entry = listing.entry;
    do {
        char path[MAX_PATH];
        if (!CandidatePath(entry, cutoff, directory, path)) continue;
        DeleteTicket(path, entry.name);
    } while (listing.Next());
}

void SweepAuthTickets(char** references, int32_t count) {
    char directory[MAX_PATH];
    if (!TicketDirectory(directory, authDirectoryName)) return;
    time_t cutoff = KeepingCutoff();
    Listing listing;
    if (!ListDirectory(directory, listing)) return;
    const struct _finddata_t& entry = listing.entry;
    TicketProperties properties;
    do {
        char path[MAX_PATH];
        if (!CandidatePath(entry, cutoff, directory, path)) continue;
        properties.clear();
        int32_t result = ReadTicketProperties(path, properties);
        if (result != 0) LogNotAcquired(static_cast<unsigned long>(static_cast<uint32_t>(result)));
        // A ticket without a key, unread ones included, is kept.
        const std::string* key = FindKey(properties);
        if (key == nullptr || IsReferenced(*key, references, count)) continue;
        DeleteTicket(path, entry.name);
    } while (listing.Next());
}

namespace {

void SweepStore(char** references, int32_t count) {
    if (cleanupSettings.initialize != 1) {
        SweepMasterTickets();
        SweepAuthTickets(references, count);
        return;
    }
    // Initial run: a directory is swept only when it holds enough entries;
    // the auth directory first, the master directory counted after it.
    char* root = ReadTicketStoreRoot();
    if (root == nullptr) return;
    char authDirectory[MAX_PATH];
    char masterDirectory[MAX_PATH];
    bool authFits = StoreDirectory(authDirectory, root, authDirectoryName);
    bool masterFits = authFits && StoreDirectory(masterDirectory, root, masterDirectoryName);
    free(root);
    if (!masterFits) return;

    int32_t entries = 0;
    if (!CountEntries(authDirectory, entries)) return;
    if (entries < cleanupSettings.initializeCnt)
        WriteEventLog(1, LoadMessage(11), static_cast<long>(cleanupSettings.initializeCnt));
    else
        SweepAuthTickets(references, count);
    if (!CountEntries(masterDirectory, entries)) return;
    if (entries < cleanupSettings.initializeCnt)
        WriteEventLog(1, LoadMessage(20), static_cast<long>(cleanupSettings.initializeCnt));
    else
        SweepMasterTickets();
}

}  // namespace

void SweepTicketStore(char** references, int32_t count) {
    try {
        SweepStore(references, count);
    } catch (const std::bad_alloc&) {
        // The run driver reports the last error with message 9.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        throw;
    }
}
