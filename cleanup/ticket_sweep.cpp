#include "ticket_sweep.h"

#include "catalogue.h"
#include "common/owned_handles.h"
#include "common/path.h"
#include "common/registry.h"
#include "common/result_codes.h"
#include "common/time_stamp.h"
#include "ticket_reader.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

SweepTally sweepTally;

namespace {

const char authDirectoryName[] = "\\var\\common\\pine_ticket\\auth";
const char masterDirectoryName[] = "\\var\\common\\pine_ticket\\master";

void LogNotAcquired(unsigned long code) {
    LogMessage(LoadMessage(MSG_TICKET_NOT_ACQUIRED), static_cast<unsigned>(code));
}

// The ticket store's installation directory, "InstallDir" of OakCommon2;
// false (after message 10) when it cannot be read or would not fit a path.
bool ReadTicketStoreRoot(Path& root) {
    RegistryStep failedStep = RegistryStep::OpenKey;
    LSTATUS rc = ReadRegistryPath("SOFTWARE\\KELDA\\OakCommon2", "InstallDir", root, failedStep);
    if (rc != ERROR_SUCCESS) LogNotAcquired(static_cast<unsigned long>(rc));
    return rc == ERROR_SUCCESS;
}

// A directory of the ticket store below its installation directory; false
// (after message 10) when the path would not fit.
bool StoreDirectory(Path& directory, const Path& root, const char* name) {
    directory = root;
    if (directory.Append(name)) return true;
    LogNotAcquired(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

// The same after the operation's own lookup of the installation directory.
bool TicketDirectory(Path& directory, const char* name) {
    Path root;
    return ReadTicketStoreRoot(root) && StoreDirectory(directory, root, name);
}

}  // namespace

// Local midnight of the run day, keepingLimit days back. Computed in the
// platform's time_t, so that it holds past 2038.
time_t KeepingCutoff(const CleanupSettings& settings) {
    time_t now = time(nullptr);
    const struct tm* local = localtime(&now);
    // Without a local time, a full day back keeps at least what midnight would.
    time_t sinceMidnight = local != nullptr
                               ? local->tm_sec + 60 * local->tm_min + 3600 * static_cast<time_t>(local->tm_hour)
                               : 86399;
    return now - sinceMidnight - static_cast<time_t>(settings.keepingLimit) * 86400;
}

namespace {

bool IsDotEntry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Lists a ticket directory; false (after message 10) when it yields no first
// entry or its search pattern would not fit.
bool ListDirectory(const Path& directory, OwnedListing& listing) {
    Path pattern = directory;
    if (!pattern.Append("\\*")) {
        LogNotAcquired(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (listing.Open(pattern.Text())) return true;
    LogNotAcquired(SUITE_ERR_MISSING_OR_MALFORMED);
    return false;
}

// Advances a listing; false at its end. A listing that breaks off before its
// end says so (message 10 with the system's error), as one that yields no
// first entry does, and sets broken.
bool NextEntry(OwnedListing& listing, bool& broken) {
    if (listing.Next()) return true;
    if (errno != ENOENT) {
        DWORD error = GetLastError();
        LogNotAcquired(error != 0 && error != ERROR_NO_MORE_FILES ? error : SUITE_ERR_MISSING_OR_MALFORMED);
        broken = true;
    }
    return false;
}

bool NextEntry(OwnedListing& listing) {
    bool broken = false;
    return NextEntry(listing, broken);
}

// Counts the entries of a ticket directory; false (after message 10) when it
// cannot be listed to its end.
bool CountEntries(const Path& directory, int32_t& count) {
    OwnedListing listing;
    if (!ListDirectory(directory, listing)) return false;
    count = 0;
    bool broken = false;
    do {
        if (!IsDotEntry(listing.entry.name)) ++count;
    } while (NextEntry(listing, broken));
    return !broken;
}

// The value of the first property named "key" in any case, or null.
const std::string* FindKey(const TicketProperties& properties) {
    for (const auto& [name, value] : properties)
        if (_strcmpi(name.c_str(), "key") == 0) return &value;
    return nullptr;
}

// The schedule references as the auth sweep looks keys up: a table of the
// references' places in the list (open addressing, at most half full; a
// slot holds a place plus one, 0 when empty, half the room of a pointer),
// placed by a hash of the text with its letters folded as _strcmpi folds
// them, so that every text _strcmpi finds equal to a reference probes that
// reference's slots; whether it is equal, _strcmpi itself says.
struct ReferenceIndex {
    char** references = nullptr;
    std::vector<uint32_t> slots;  // the size a power of two
};

size_t FoldedHash(const char* text) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        unsigned char c = *p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p + ('a' - 'A')) : *p;
        hash = (hash ^ c) * 1099511628211ull;
    }
    return static_cast<size_t>(hash ^ (hash >> 32));
}

// The slot holding a text equal to this one, or the empty slot where it
// would go.
size_t SlotOf(const ReferenceIndex& index, const char* text) {
    size_t mask = index.slots.size() - 1;
    size_t i = FoldedHash(text) & mask;
    while (index.slots[i] != 0 && _strcmpi(index.references[index.slots[i] - 1], text) != 0) i = (i + 1) & mask;
    return i;
}

void BuildReferenceIndex(ReferenceIndex& index, char** references, int32_t count) {
    if (references == nullptr || count <= 0) return;
    size_t size = 8;
    while (size < 2 * static_cast<size_t>(count)) size *= 2;
    index.references = references;
    index.slots.assign(size, 0);
    for (int32_t i = 0; i < count; ++i)
        if (references[i] != nullptr) index.slots[SlotOf(index, references[i])] = static_cast<uint32_t>(i) + 1;
}

bool IsReferenced(const ReferenceIndex& index, const std::string& key) {
    return !index.slots.empty() && index.slots[SlotOf(index, key.c_str())] != 0;
}

// Where a listed entry stands before it is read.
enum class Candidacy { NotATicket, Young, PathTooLong, Candidate };

// The entries of one ticket directory that are old enough to be deleted,
// with their full paths.
struct CandidateWalk {
    time_t cutoff;
    int32_t keepingLimit;
    Path directory;
    OwnedListing listing;

    // The current entry: "." and ".." are no tickets; an entry that is not
    // old enough, or (after message 10) whose path would not fit, is kept;
    // for a candidate, path is its full path.
    Candidacy CandidatePath(Path& path) const {
        const struct _finddata_t& entry = listing.entry;
        if (IsDotEntry(entry.name)) return Candidacy::NotATicket;
        if (keepingLimit > 0 && entry.time_create >= cutoff) return Candidacy::Young;
        path = directory;
        if (path.Append("\\", entry.name)) return Candidacy::Candidate;
        LogNotAcquired(ERROR_FILENAME_EXCED_RANGE);
        return Candidacy::PathTooLong;
    }
};

// Looks up a ticket directory and lists it; false when there is nothing to sweep.
bool StartWalk(const CleanupSettings& settings, const char* name, CandidateWalk& walk) {
    if (!TicketDirectory(walk.directory, name)) return false;
    walk.cutoff = KeepingCutoff(settings);
    walk.keepingLimit = settings.keepingLimit;
    return ListDirectory(walk.directory, walk.listing);
}

// A ticket that is gone already (another run took it) is no failure.
void DeleteTicket(const Path& path, const char* name, uint64_t size) {
    if (_unlink(path.Text()) == 0) {
        ++sweepTally.deleted;
        sweepTally.bytesFreed += size;
    } else if (errno == ENOENT) {
        ++sweepTally.goneAtDeletion;
    } else {
        ++sweepTally.notDeleted;
        LogMessage(LoadMessage(MSG_DELETION_FAILED), name);
    }
}

// Whether a ticket's name is gone: not there, or not found on its way.
bool TicketGone(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA state;
    if (GetFileAttributesExA(path.Text(), GetFileExInfoStandard, &state)) return false;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// An auth ticket held open from its read to its deletion, so that what is
// read, checked and deleted is one file, whatever another program does to
// the name meanwhile. Other programs may read, write and delete it while it
// is held; a ticket manager's rewrite shows in its size and times. A link
// among the tickets is held itself (its deletion removes the link, never the
// file it names) and read through a second handle on the file it names.
struct HeldTicket {
    OwnedHandle entry;   // the directory entry: deleted through this handle
    OwnedHandle linked;  // of a link: the file it names, read through this one
    BY_HANDLE_FILE_INFORMATION read{};  // as it was when it was read

    HANDLE Content() const { return linked.IsOpen() ? linked.Get() : entry.Get(); }
};

const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where an opening leaves a ticket.
enum class Opening { Open, Gone, Unreadable };

HANDLE OpenShared(const Path& path, DWORD access, DWORD flags) {
    return CreateFileA(path.Text(), access, shareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Opens a ticket for its read and deletion, and describes it as it is read.
// One that another program holds without sharing its deletion is opened for
// reading only: its deletion then fails and is reported, as a deletion by
// name would be.
Opening OpenTicket(const Path& path, HeldTicket& ticket) {
    *ticket.entry.Receive() = OpenShared(path, GENERIC_READ | DELETE, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!ticket.entry.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION)
        *ticket.entry.Receive() = OpenShared(path, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!ticket.entry.IsOpen()) {
        DWORD error = GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return missing && TicketGone(path) ? Opening::Gone : Opening::Unreadable;
    }
    if (!GetFileInformationByHandle(ticket.entry.Get(), &ticket.read)) return Opening::Unreadable;
    if (!(ticket.read.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return Opening::Open;
    *ticket.linked.Receive() = OpenShared(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    if (!ticket.linked.IsOpen() || !GetFileInformationByHandle(ticket.linked.Get(), &ticket.read))
        return Opening::Unreadable;
    return Opening::Open;
}

bool SameFileTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Whether the ticket held is still as it was read: the same size and times.
// A ticket manager that rewrote it meanwhile made another ticket, perhaps
// with a key that a schedule references. One that cannot be looked at again
// is kept, with message 10, so that the keep leaves a trace.
bool StillAsRead(const HeldTicket& ticket) {
    BY_HANDLE_FILE_INFORMATION now;
    const BY_HANDLE_FILE_INFORMATION& read = ticket.read;
    if (!GetFileInformationByHandle(ticket.Content(), &now)) {
        LogNotAcquired(GetLastError());
        return false;
    }
    return now.nFileSizeHigh == read.nFileSizeHigh &&
           now.nFileSizeLow == read.nFileSizeLow && SameFileTime(now.ftLastWriteTime, read.ftLastWriteTime) &&
           SameFileTime(now.ftCreationTime, read.ftCreationTime);
}

// Deletes the held ticket through its handle. One that another program
// deleted meanwhile is no failure.
void DeleteHeldTicket(const HeldTicket& ticket, const Path& path, const char* name, uint64_t size) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(ticket.entry.Get(), FileDispositionInfo, &disposition, sizeof disposition)) {
        ++sweepTally.deleted;
        sweepTally.bytesFreed += size;
    } else if (TicketGone(path)) {
        ++sweepTally.goneAtDeletion;
    } else {
        ++sweepTally.notDeleted;
        LogMessage(LoadMessage(MSG_DELETION_FAILED), name);
    }
}

}  // namespace

namespace {

const char* const verdictTexts[VERDICT_COUNT] = {
    "would delete",     "kept: young",       "kept: referenced",        "kept: no key",
    "kept: unreadable", "kept: path too long", "kept: changed since read", "gone",
};

// The verdict of an entry that is no candidate.
TicketVerdict NoCandidateVerdict(Candidacy candidacy) {
    return candidacy == Candidacy::Young ? VERDICT_YOUNG : VERDICT_PATH_TOO_LONG;
}

// Carries out a verdict: a real run deletes what is to be deleted (an auth
// ticket through the handle it was read by); a dry run deletes nothing and
// writes the entry with its verdict (and, for a ticket that could not be
// read, the reader's code).
void Carry(const CandidateWalk& walk, const Path& path, TicketVerdict verdict, SweepReport* dryRun,
           int32_t code = 0, const HeldTicket* held = nullptr) {
    const struct _finddata_t& entry = walk.listing.entry;
    if (dryRun == nullptr) {
        ++sweepTally.counts[verdict];
        if (verdict != VERDICT_DELETE) return;
        if (held != nullptr) DeleteHeldTicket(*held, path, entry.name, entry.size);
        else DeleteTicket(path, entry.name, entry.size);
        return;
    }
    ++dryRun->counts[verdict];
    printf("%s\t%s\t%s\t%s", walk.directory.Text(), entry.name, TimeStampOf(entry.time_create).text,
           verdictTexts[verdict]);
    if (verdict == VERDICT_UNREADABLE) printf(" 0x%08x", static_cast<unsigned>(code));
    putchar('\n');
}

}  // namespace

void PrintSweepSummary(const SweepReport& report) {
    for (int verdict = 0; verdict < VERDICT_COUNT; ++verdict)
        printf("summary\t%s\t%u\n", verdictTexts[verdict], static_cast<unsigned>(report.counts[verdict]));
}

void SweepMasterTickets(const CleanupSettings& settings, SweepReport* dryRun) {
    CandidateWalk walk;
    if (!StartWalk(settings, masterDirectoryName, walk)) return;
    do {
        Path path;
        Candidacy candidacy = walk.CandidatePath(path);
        if (candidacy == Candidacy::NotATicket) continue;
        Carry(walk, path, candidacy == Candidacy::Candidate ? VERDICT_DELETE : NoCandidateVerdict(candidacy), dryRun);
    } while (NextEntry(walk.listing));
}

void SweepAuthTickets(const CleanupSettings& settings, char** references, int32_t count, SweepReport* dryRun,
                      bool keepAuthTickets) {
    // Without every schedule's references any ticket may be one that a
    // schedule still uses.
    if (keepAuthTickets) {
        LogMessage("Auth tickets are not deleted, because the schedule information could not be fully acquired.");
        return;
    }
    CandidateWalk walk;
    if (!StartWalk(settings, authDirectoryName, walk)) return;
    ReferenceIndex index;
    BuildReferenceIndex(index, references, count);
    TicketProperties properties;
    do {
        Path path;
        Candidacy candidacy = walk.CandidatePath(path);
        if (candidacy == Candidacy::NotATicket) continue;
        if (candidacy != Candidacy::Candidate) {
            Carry(walk, path, NoCandidateVerdict(candidacy), dryRun);
            continue;
        }
        // A ticket gone before it is opened (another run took it) is no failure.
        HeldTicket ticket;
        Opening opening = OpenTicket(path, ticket);
        if (opening == Opening::Gone) {
            Carry(walk, path, VERDICT_GONE, dryRun);
            continue;
        }
        int32_t result = -1;
        if (opening == Opening::Open) {
            uint64_t size = static_cast<uint64_t>(ticket.read.nFileSizeHigh) << 32 | ticket.read.nFileSizeLow;
            result = ReadOpenTicketProperties(ticket.Content(), size, properties);
        }
        // A read replaces the last ticket's properties (whose storage it
        // reuses); one that failed leaves them, and they are not this one's.
        if (result != 0) {
            properties.clear();
            LogNotAcquired(static_cast<unsigned long>(static_cast<uint32_t>(result)));
        }
        // A ticket without a key, unread ones included, is kept.
        const std::string* key = FindKey(properties);
        TicketVerdict verdict = VERDICT_DELETE;
        if (key == nullptr)
            verdict = result != 0 ? VERDICT_UNREADABLE : VERDICT_NO_KEY;
        else if (IsReferenced(index, *key))
            verdict = VERDICT_REFERENCED;
        // Deleted only while it is still as it was read.
        else if (!StillAsRead(ticket))
            verdict = VERDICT_CHANGED;
        Carry(walk, path, verdict, dryRun, result, &ticket);
    } while (NextEntry(walk.listing));
}

namespace {

// A dry run says on standard output too why a directory is left alone.
void PrintUnswept(const Path& directory, int32_t entries, int32_t initializeCnt) {
    printf("unswept\t%s\t%d entries, fewer than InitializeCnt %d: an initial run leaves the directory alone\n",
           directory.Text(), static_cast<int>(entries), static_cast<int>(initializeCnt));
}

void SweepStore(const CleanupSettings& settings, char** references, int32_t count, SweepReport* dryRun,
                bool keepAuthTickets) {
    if (settings.initialize != 1) {
        SweepMasterTickets(settings, dryRun);
        SweepAuthTickets(settings, references, count, dryRun, keepAuthTickets);
        return;
    }
    // Initial run: a directory is swept only when it holds enough entries;
    // the auth directory first, the master directory counted after it.
    Path root, authDirectory, masterDirectory;
    if (!ReadTicketStoreRoot(root)) return;
    if (!StoreDirectory(authDirectory, root, authDirectoryName)) return;
    if (!StoreDirectory(masterDirectory, root, masterDirectoryName)) return;

    int32_t entries = 0;
    if (!CountEntries(authDirectory, entries)) return;
    if (entries < settings.initializeCnt) {
        LogMessage(LoadMessage(MSG_TOO_FEW_AUTH_TICKETS), static_cast<long>(settings.initializeCnt));
        if (dryRun != nullptr) PrintUnswept(authDirectory, entries, settings.initializeCnt);
    } else {
        SweepAuthTickets(settings, references, count, dryRun, keepAuthTickets);
    }
    if (!CountEntries(masterDirectory, entries)) return;
    if (entries < settings.initializeCnt) {
        LogMessage(LoadMessage(MSG_TOO_FEW_MASTER_TICKETS), static_cast<long>(settings.initializeCnt));
        if (dryRun != nullptr) PrintUnswept(masterDirectory, entries, settings.initializeCnt);
    } else {
        SweepMasterTickets(settings, dryRun);
    }
}

}  // namespace

void SweepTicketStore(const CleanupSettings& settings, char** references, int32_t count, SweepReport* dryRun,
                      bool keepAuthTickets) {
    try {
        SweepStore(settings, references, count, dryRun, keepAuthTickets);
    } catch (const std::bad_alloc&) {
        // The run driver reports the last error with message 9.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        throw;
    }
}
