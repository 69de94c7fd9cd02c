// The C runtime calls that take Windows paths: directory listing, open,
// delete, file status; and the case-blind string comparisons.
#include "sandbox_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// A listing gives its names in the order NTFS gives them: by their
// upper-case forms (NameKey), names differing only in case by their bytes.
// Like an NTFS listing, it goes on from the last name it gave: it reads the
// directory a window of names at a time, the next names after that one, so
// that its memory does not grow with the directory, and a name made after
// the listing started is still given if it comes later in the order.
const size_t listingWindow = 8192;
// A window is sorted by merging (std::stable_sort; the order never finds two
// names equal, so the result is the same): a directory comes in long runs
// of its creation order or the reverse (tmpfs gives its newest names first),
// on which std::sort's pivots fail and its fallback to a heap sort makes
// seven times the comparisons.

// A name with its sort prefix: its first 16 bytes upper-cased and packed
// big-endian, so that most comparisons are two integer ones. Packing stops
// at the first byte beyond ASCII with 0xFF, which orders after every ASCII
// unit as the name's UTF-16 form does; equal prefixes are compared in full.
struct SortPrefix {
    uint64_t high = 0, low = 0;
};

// A name of the window: its prefix, and where its text starts in the
// window's texts (each name ends with its NUL there).
struct ListedName {
    SortPrefix prefix;
    uint32_t at;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the sort prefix is read from memory little-endian");

SortPrefix PrefixOf(const char* name, size_t length) {
    // The first 16 bytes and zeros after a shorter name, read as two words:
    // of a name of 8 to 15 bytes, its last eight bytes shifted into place.
    uint64_t high = 0, low = 0;
    if (length >= 8) {
        memcpy(&high, name, 8);
        if (length >= 16) {
            memcpy(&low, name + 8, 8);
        } else if (length > 8) {
            memcpy(&low, name + length - 8, 8);
            low >>= 8 * (16 - length);
        }
    } else {
        unsigned char bytes[8] = {};
        memcpy(bytes, name, length);
        memcpy(&high, bytes, 8);
    }
    const uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
    if (((high | low) & tops) == 0) {
        // All ASCII: the lower-case letters, bytes 0x61 to 0x7a, lose 0x20,
        // eight at a time.
        auto upcase = [&](uint64_t x) {
            uint64_t letters = (x + (0x80 - 'a') * ones) & ~(x + (0x80 - 'z' - 1) * ones) & tops;
            return x - (letters >> 2);
        };
        return SortPrefix{__builtin_bswap64(upcase(high)), __builtin_bswap64(upcase(low))};
    }
    unsigned char bytes[16];
    memcpy(bytes, &high, 8);
    memcpy(bytes + 8, &low, 8);
    uint64_t words[2] = {0, 0};
    for (unsigned i = 0; i < 16 && bytes[i] != 0; ++i) {
        unsigned char c = bytes[i];
        bool beyondAscii = c >= 0x80;
        if (beyondAscii) c = 0xFF;
        else if (static_cast<unsigned>(c - 'a') < 26u) c = static_cast<unsigned char>(c - 0x20);
        words[i / 8] |= static_cast<uint64_t>(c) << (56 - 8 * (i % 8));
        if (beyondAscii) break;
    }
    return SortPrefix{words[0], words[1]};
}

// The order of two names whose prefixes are equal: NTFS's, then the bytes,
// so that two names never compare equal.
__attribute__((noinline)) int SameOrder(const char* a, const char* b) {
    int order = sandbox::NameOrder(a, b);
    return order != 0 ? order : strcmp(a, b);
}

// The listing's order. Negative when a comes first.
inline int Order(const SortPrefix& pa, const char* a, const SortPrefix& pb, const char* b) {
    if (pa.high != pb.high) return pa.high < pb.high ? -1 : 1;
    if (pa.low != pb.low) return pa.low < pb.low ? -1 : 1;
    return SameOrder(a, b);
}

// One run of a directory too large for a window: its names in order, each
// with its NUL, in the listing's runs file from next to end; the names read
// so far wait in buffer from at.
struct RunCursor {
    off_t next, end;
    std::vector<char> buffer;
    size_t bufferSize = 0;  // what buffer may hold
    size_t at = 0;
    SortPrefix prefix;  // of the name at at, and its length
    size_t length = 0;

    const char* Name() const { return buffer.data() + at; }
};

// A run is written in pieces of runPiece bytes, and read back through a
// buffer per run: together at most runReading bytes, however many runs there
// are, and each at least runBuffer, which holds a name of any length (at
// most 259 bytes) whole.
const size_t runPiece = 64 * 1024;
const size_t runReading = 128 * 1024;
const size_t runBuffer = 2048;

struct Listing {
    DIR* dir;                        // the listed directory, open while the listing is
    int runs = -1;                   // its runs file, while the runs are merged
    std::vector<RunCursor> cursors;  // the runs not yet given whole: a heap, first name on top
    std::string directory;           // its host path
    uint64_t serial = 0;             // which listing of this process it is
    std::string pattern;             // the name pattern
    std::u16string key;              // the pattern's NameKey; empty for every name
    bool everything = false;         // "*" or "*.*"
    bool exact = false;              // a pattern without wildcards
    bool more = false;               // names beyond the window remain
    bool started = false;            // a name has been given
    SortPrefix lastPrefix;           // the last name given's prefix, and
    std::string last;                // that name once its window is given whole
    std::vector<ListedName> names;   // the window: the next names, in order
    std::string texts;               // their texts
    size_t next = 0;

    const char* NameOf(const ListedName& name) const { return texts.data() + name.at; }
    // The prefixes decide nearly always, and are compared right here; the
    // names only when the prefixes are equal.
    bool Before(const ListedName& a, const ListedName& b) const {
        if (a.prefix.high != b.prefix.high) return a.prefix.high < b.prefix.high;
        if (a.prefix.low != b.prefix.low) return a.prefix.low < b.prefix.low;
        return SameOrder(NameOf(a), NameOf(b)) < 0;
    }
    void Add(const SortPrefix& prefix, const char* name, size_t length) {
        names.push_back(ListedName{prefix, static_cast<uint32_t>(texts.size())});
        texts.append(name, length + 1);
    }
    // Keeps the first count names (in any order) and only their texts.
    void Keep(size_t count) {
        names.resize(count);
        size_t size = 0;
        for (const ListedName& name : names) size += strlen(NameOf(name)) + 1;
        std::string kept;
        kept.reserve(2 * size);  // room for as many names again
        for (ListedName& name : names) {
            const char* text = NameOf(name);
            name.at = static_cast<uint32_t>(kept.size());
            kept.append(text, strlen(text) + 1);
        }
        texts.swap(kept);
    }
};

std::map<intptr_t, Listing>& Listings() {
    static std::map<intptr_t, Listing> listings;
    return listings;
}
intptr_t nextListing = 1;
// The listing _findnext found last (0: none): the next call is nearly
// always for it again. A listing stays where it is in the map until closed.
intptr_t foundHandle = 0;
Listing* foundListing = nullptr;
uint64_t listingsMade = 0;

// Windows wildcard match of a name: '*' any run, '?' one character; both
// are NameKeys, so that letters match without regard to case.
bool Matches(const char16_t* pattern, const char16_t* name) {
    if (*pattern == u'\0') return *name == u'\0';
    if (*pattern == u'*') {
        for (const char16_t* n = name;; ++n) {
            if (Matches(pattern + 1, n)) return true;
            if (*n == u'\0') return false;
        }
    }
    if (*name == u'\0') return false;
    if (*pattern == u'?' || *pattern == *name) return Matches(pattern + 1, name + 1);
    return false;
}

void KeepExactName(Listing& listing);

// Reads the next window of names: those after the last name given that
// match the pattern, at most listingWindow of them, in order.
void ReadWindow(Listing& listing) {
    std::vector<ListedName>& names = listing.names;
    names.clear();
    listing.texts.clear();
    // Once for a listing that reads windows from its start: no copy of the
    // window as it grows. After its runs, a listing looks only for the few
    // names made meanwhile.
    if (!listing.started) names.reserve(2 * listingWindow);
    listing.next = 0;
    listing.more = false;
    rewinddir(listing.dir);
    auto before = [&listing](const ListedName& a, const ListedName& b) { return listing.Before(a, b); };
    bool bounded = false;  // names from names[listingWindow - 1] on are beyond the window
    while (struct dirent* found = readdir(listing.dir)) {
        const char* name = found->d_name;
        size_t length = strlen(name);
        if (length >= sizeof(_finddata_t::name)) continue;  // no such name on Windows
        SortPrefix prefix = PrefixOf(name, length);
        if (listing.started && Order(listing.lastPrefix, listing.last.c_str(), prefix, name) >= 0) continue;
        if (bounded) {
            const ListedName& bound = names[listingWindow - 1];
            if (Order(prefix, name, bound.prefix, listing.NameOf(bound)) >= 0) {
                listing.more = true;
                continue;
            }
        }
        if (!listing.everything && !Matches(listing.key.c_str(), sandbox::NameKey(name).c_str())) continue;
        listing.Add(prefix, name, length);
        if (names.size() == 2 * listingWindow) {
            // Keep the first half; what is after it waits for a later window.
            std::nth_element(names.begin(), names.begin() + (listingWindow - 1), names.end(), before);
            listing.Keep(listingWindow);
            listing.more = bounded = true;
        }
    }
    std::stable_sort(names.begin(), names.end(), before);
    if (names.size() > listingWindow) {
        names.resize(listingWindow);
        listing.more = true;
    }
    KeepExactName(listing);
}

// A pattern without wildcards that matches two names differing only in case
// is reported on standard error and matches none.
void KeepExactName(Listing& listing) {
    std::vector<ListedName>& names = listing.names;
    if (listing.exact && names.size() > 1) {
        // Spelled exactly as one of them, the name is that one.
        for (const ListedName& name : names)
            if (listing.pattern == listing.NameOf(name)) {
                ListedName only = name;
                names.assign(1, only);
                return;
            }
        fprintf(stderr, "host sandbox: %s/%s names both \"%s\" and \"%s\", which differ only in case\n",
                listing.directory.c_str(), listing.pattern.c_str(), listing.NameOf(names[0]),
                listing.NameOf(names[1]));
        names.clear();
    }
}

bool RunsFirst(const Listing& listing, size_t a, size_t b) {
    const RunCursor &ra = listing.cursors[a], &rb = listing.cursors[b];
    return Order(rb.prefix, rb.Name(), ra.prefix, ra.Name()) < 0;  // reversed: the heap's top is the first
}

// Makes the cursor's next name current: false when its run is given whole
// (or cannot be read further).
bool LoadRunName(int runs, RunCursor& cursor) {
    const char* end = static_cast<const char*>(
        memchr(cursor.buffer.data() + cursor.at, '\0', cursor.buffer.size() - cursor.at));
    if (end == nullptr) {
        // Too little left in the buffer for a whole name: read on.
        cursor.buffer.erase(cursor.buffer.begin(), cursor.buffer.begin() + static_cast<long>(cursor.at));
        cursor.at = 0;
        size_t kept = cursor.buffer.size();
        size_t room = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(cursor.bufferSize - kept), cursor.end - cursor.next));
        if (room == 0) return false;
        cursor.buffer.resize(kept + room);
        ssize_t n = pread(runs, cursor.buffer.data() + kept, room, cursor.next);
        if (n <= 0) return false;
        cursor.buffer.resize(kept + static_cast<size_t>(n));
        cursor.next += n;
        end = static_cast<const char*>(memchr(cursor.buffer.data(), '\0', cursor.buffer.size()));
        if (end == nullptr) return false;
    }
    cursor.length = static_cast<size_t>(end - cursor.Name());
    cursor.prefix = PrefixOf(cursor.Name(), cursor.length);
    return true;
}

// Writes the window's names, sorted, as one more run; false when the runs
// file cannot be made or written.
bool WriteRun(Listing& listing) {
    if (listing.runs < 0) {
        FILE* file = tmpfile();  // no name: gone with its descriptor
        if (file == nullptr) return false;
        listing.runs = dup(fileno(file));
        fclose(file);
        if (listing.runs < 0) return false;
    }
    std::stable_sort(listing.names.begin(), listing.names.end(),
              [&listing](const ListedName& a, const ListedName& b) { return listing.Before(a, b); });
    // Written a piece at a time: no second copy of the window's names.
    off_t start = lseek(listing.runs, 0, SEEK_END), end = start;
    std::string piece;
    piece.reserve(runPiece + runBuffer);
    for (size_t i = 0; i <= listing.names.size(); ++i) {
        if (i < listing.names.size()) piece.append(listing.NameOf(listing.names[i]), strlen(listing.NameOf(listing.names[i])) + 1);
        if (piece.size() < runPiece && i < listing.names.size()) continue;
        for (size_t done = 0; done < piece.size();) {
            ssize_t n = write(listing.runs, piece.data() + done, piece.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        end += static_cast<off_t>(piece.size());
        piece.clear();
    }
    RunCursor cursor;
    cursor.next = start;
    cursor.end = end;
    listing.cursors.push_back(std::move(cursor));
    listing.names.clear();
    listing.texts.clear();
    return true;
}

void CloseRuns(Listing& listing) {
    if (listing.runs >= 0) close(listing.runs);
    listing.runs = -1;
    listing.cursors.clear();
}

// The next window of names from the runs, in order; when the runs are given
// whole, the names made since that come after the last one given.
void ReadFromRuns(Listing& listing) {
    listing.names.clear();
    listing.texts.clear();
    listing.next = 0;
    std::vector<size_t> heap;  // indices into cursors
    auto first = [&listing](size_t a, size_t b) { return RunsFirst(listing, a, b); };
    for (size_t i = 0; i < listing.cursors.size(); ++i)
        if (listing.cursors[i].end >= 0) heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), first);
    while (!heap.empty() && listing.names.size() < listingWindow) {
        std::pop_heap(heap.begin(), heap.end(), first);
        RunCursor& cursor = listing.cursors[heap.back()];
        listing.Add(cursor.prefix, cursor.Name(), cursor.length);
        cursor.at += cursor.length + 1;
        if (LoadRunName(listing.runs, cursor)) {
            std::push_heap(heap.begin(), heap.end(), first);
        } else {
            cursor.end = -1;  // given whole
            heap.pop_back();
        }
    }
    if (!heap.empty()) return;
    CloseRuns(listing);
    listing.more = true;
    if (listing.names.empty()) ReadWindow(listing);
}

// The listing's first read: every name of the directory once. A directory
// that fits a window is sorted in memory; a larger one is sorted in runs of a
// window each, kept in a file without a name and merged as the listing goes,
// so that the directory is read once (and once more at the end, for the names
// made meanwhile) however large it is. Without a runs file the listing reads
// the directory a window at a time.
void ReadDirectory(Listing& listing) {
    std::vector<ListedName>& names = listing.names;
    names.clear();
    listing.texts.clear();
    names.reserve(listingWindow);
    listing.next = 0;
    listing.more = false;
    rewinddir(listing.dir);
    bool runsFailed = false;
    while (struct dirent* found = readdir(listing.dir)) {
        const char* name = found->d_name;
        size_t length = strlen(name);
        if (length >= sizeof(_finddata_t::name)) continue;  // no such name on Windows
        if (!listing.everything && !Matches(listing.key.c_str(), sandbox::NameKey(name).c_str())) continue;
        listing.Add(PrefixOf(name, length), name, length);
        if (names.size() == listingWindow && !WriteRun(listing)) {
            runsFailed = true;
            break;
        }
    }
    if (!runsFailed && listing.runs >= 0 && (names.empty() || WriteRun(listing))) {
        size_t bufferSize = std::max(runBuffer, runReading / listing.cursors.size());
        for (RunCursor& cursor : listing.cursors) {
            cursor.bufferSize = bufferSize;
            if (!LoadRunName(listing.runs, cursor)) cursor.end = -1;
        }
        ReadFromRuns(listing);
        return;
    }
    if (runsFailed || listing.runs >= 0) {
        CloseRuns(listing);
        ReadWindow(listing);
        return;
    }
    std::stable_sort(names.begin(), names.end(), [&listing](const ListedName& a, const ListedName& b) { return listing.Before(a, b); });
    KeepExactName(listing);
}

// Fills a listing entry from one status call, relative to the listed
// directory. The creation time is the earlier of the birth time, where the
// file system records one, and the modification time, so that a file
// back-dated with touch -d is as old as it claims. False when the entry is
// gone meanwhile.
bool DescribeEntry(DIR* dir, const char* name, struct _finddata_t* data, mode_t& mode) {
    struct statx status;
    if (statx(dirfd(dir), name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return false;
    mode = status.stx_mode;
    bool directory = S_ISDIR(status.stx_mode);
    // Every field but the name, which the caller copies.
    data->attrib = directory ? _A_SUBDIR : _A_ARCH;
    if (sandbox::IsReadOnlyMode(status.stx_mode)) data->attrib |= _A_RDONLY;
    data->time_create = status.stx_mtime.tv_sec;
    if ((status.stx_mask & STATX_BTIME) && status.stx_btime.tv_sec < data->time_create)
        data->time_create = status.stx_btime.tv_sec;
    data->time_access = status.stx_atime.tv_sec;
    data->time_write = status.stx_mtime.tv_sec;
    data->size = directory ? 0 : static_cast<_fsize_t>(status.stx_size);
    return true;
}

// The entry a listing call gave last, as it described it: _unlink right
// after that call, nothing of this process having come between, takes it
// for the status of the name instead of asking again.
struct ListedEntry {
    std::string directory;  // the host path of its directory
    uint64_t listing = 0;   // the serial of the listing that gave it
    std::string name;
    mode_t mode = 0;
    uint64_t call = 0;  // 0: none

    bool Names(const std::string& hostPath) const {
        size_t at = directory.size();
        return hostPath.size() == at + 1 + name.size() && hostPath.compare(0, at, directory) == 0 &&
               hostPath[at] == '/' && hostPath.compare(at + 1, std::string::npos, name) == 0;
    }
};

// Made at its first use: its strings cannot be constant-initialized with
// every compiler the sandbox is built with.
ListedEntry& LastListed() {
    static ListedEntry lastListed;
    return lastListed;
}

bool NextMatch(Listing& listing, struct _finddata_t* data) {
    for (;;) {
        if (listing.next == listing.names.size()) {
            if (!listing.started) ReadDirectory(listing);
            else if (listing.runs >= 0) ReadFromRuns(listing);
            else if (listing.more) ReadWindow(listing);
            else return false;
            if (listing.names.empty()) return false;
        }
        const ListedName& next = listing.names[listing.next++];
        const char* name = listing.NameOf(next);
        size_t length = strlen(name);
        listing.lastPrefix = next.prefix;
        // The window's texts stay until its last name has been given; that
        // one is kept for the next window, which starts after it.
        if (listing.next == listing.names.size()) listing.last.assign(name, length);
        listing.started = true;
        mode_t mode = 0;
        if (!DescribeEntry(listing.dir, name, data, mode)) continue;  // gone meanwhile
        memcpy(data->name, name, length + 1);
        ListedEntry& listed = LastListed();
        if (listed.listing != listing.serial) {
            listed.directory = listing.directory;
            listed.listing = listing.serial;
        }
        listed.name.assign(name, length);
        listed.mode = mode;
        listed.call = sandbox::CallNumber();
        return true;
    }
}

}  // namespace

intptr_t _findfirst(const char* pattern, struct _finddata_t* data) {
    if (sandbox::FailsWithErrno("_findfirst")) return -1;
    std::string hostPattern;
    if (pattern == nullptr || data == nullptr || !sandbox::HostPath(pattern, hostPattern)) {
        errno = EINVAL;
        return -1;
    }
    size_t cut = hostPattern.rfind('/');
    Listing listing;
    std::string directory = cut == std::string::npos ? "." : hostPattern.substr(0, cut);
    std::string namePattern = cut == std::string::npos ? hostPattern : hostPattern.substr(cut + 1);
    if (directory.empty()) directory.assign(1, '/');
    if (namePattern.empty()) {
        errno = ENOENT;
        return -1;
    }
    listing.dir = opendir(directory.c_str());
    if (listing.dir == nullptr && sandbox::MatchNameCase(directory)) listing.dir = opendir(directory.c_str());
    if (listing.dir == nullptr) {
        errno = ENOENT;
        return -1;
    }
    listing.directory = directory;
    listing.serial = ++listingsMade;
    listing.pattern = namePattern;
    listing.everything = namePattern == "*" || namePattern == "*.*";
    if (!listing.everything) listing.key = sandbox::NameKey(namePattern.c_str());
    listing.exact = namePattern.find_first_of("*?") == std::string::npos;
    if (!NextMatch(listing, data)) {
        CloseRuns(listing);
        closedir(listing.dir);
        errno = ENOENT;
        return -1;
    }
    intptr_t handle = nextListing++;
    Listings()[handle] = std::move(listing);
    return handle;
}

// Like the C runtime on Windows, a failure leaves the system's error as the
// last error as well: ERROR_NO_MORE_FILES at the listing's end.
int _findnext(intptr_t handle, struct _finddata_t* data) {
    if (sandbox::FailsWithLastError("_findnext")) {
        errno = sandbox::ErrnoFromWindowsError(GetLastError());
        return -1;
    }
    if (handle != foundHandle || handle == 0) {
        auto it = Listings().find(handle);
        if (it != Listings().end()) {
            foundHandle = handle;
            foundListing = &it->second;
        }
    }
    if (handle != foundHandle || handle == 0 || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        errno = EINVAL;
        return -1;
    }
    if (!NextMatch(*foundListing, data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int _findclose(intptr_t handle) {
    auto it = Listings().find(handle);
    if (it == Listings().end()) {
        errno = ENOENT;
        return -1;
    }
    CloseRuns(it->second);
    closedir(it->second.dir);
    Listings().erase(it);
    if (handle == foundHandle) foundHandle = 0;
    return 0;
}

// A program holds one or two listings open at a time.
sandbox::Resolved sandbox::Resolve(const std::string& hostPath) {
    size_t cut = hostPath.rfind('/');
    if (cut != std::string::npos && cut + 1 < hostPath.size())
        for (auto& open : Listings()) {
            const Listing& listing = open.second;
            if (listing.directory.size() == cut && hostPath.compare(0, cut, listing.directory) == 0)
                return {dirfd(listing.dir), hostPath.c_str() + cut + 1};
        }
    return {AT_FDCWD, hostPath.c_str()};
}

// Only a regular file opens, and the open never blocks: a FIFO or a device
// among the tickets is refused with EACCES, as a directory is.
namespace {

// A file opened for reading only: a stream over our own descriptor, so that
// the one status call of the open (a directory is no file) is the only one;
// the C library asks for none when it sets up the stream's buffer.
struct ReadStream {
    int fd;
    FILE* file;
};

std::vector<ReadStream*>& ReadStreams() {
    static std::vector<ReadStream*> streams;
    return streams;
}

ssize_t ReadStreamRead(void* cookie, char* buffer, size_t size) {
    ssize_t n;
    do n = read(static_cast<ReadStream*>(cookie)->fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int ReadStreamSeek(void* cookie, off64_t* offset, int whence) {
    off_t position = lseek(static_cast<ReadStream*>(cookie)->fd, static_cast<off_t>(*offset), whence);
    if (position < 0) return -1;
    *offset = position;
    return 0;
}

int ReadStreamClose(void* cookie) {
    auto* stream = static_cast<ReadStream*>(cookie);
    auto& streams = ReadStreams();
    for (auto it = streams.begin(); it != streams.end(); ++it)
        if (*it == stream) {
            streams.erase(it);
            break;
        }
    int result = close(stream->fd);
    delete stream;
    return result;
}

FILE* OpenForReading(const std::string& hostPath) {
    int fd = sandbox::OpenRegularFile(hostPath, O_RDONLY);
    if (fd < 0) return nullptr;
    auto* stream = new ReadStream{fd, nullptr};
    stream->file = fopencookie(stream, "r", {ReadStreamRead, nullptr, ReadStreamSeek, ReadStreamClose});
    if (stream->file == nullptr) {
        close(fd);
        delete stream;
        errno = ENOMEM;
        return nullptr;
    }
    ReadStreams().push_back(stream);
    return stream->file;
}

}  // namespace

FILE* SandboxOpenFile(const char* path, const char* mode) {
    if (sandbox::FailsWithErrno("fopen")) return nullptr;
    std::string hostPath;
    if (path == nullptr || mode == nullptr || !sandbox::HostPath(path, hostPath)) {
        errno = ENOENT;
        return nullptr;
    }
    if (mode[0] == 'r' && strchr(mode, '+') == nullptr) {
        FILE* file = OpenForReading(hostPath);
        if (file == nullptr && errno == ENOENT) {  // not there as spelled: in another case?
            if (sandbox::MatchNameCase(hostPath)) file = OpenForReading(hostPath);
            else errno = ENOENT;
        }
        return file;
    }
    // Text mode ('t') is the C library's only mode here; 'b' is accepted too.
    bool update = strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = update ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
    }
    // A mode that writes looks for the file in another case first, so that
    // it writes the file that is there instead of making a second one; a
    // read-only file is refused, as Windows refuses it.
    struct stat status;
    bool exists = stat(hostPath.c_str(), &status) == 0;
    if (!exists && sandbox::MatchNameCase(hostPath)) exists = stat(hostPath.c_str(), &status) == 0;
    if (exists && sandbox::IsReadOnlyMode(status.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    int fd = sandbox::OpenRegularFile(hostPath, flags);
    if (fd < 0) return nullptr;
    char hostMode[3] = {mode[0], update ? '+' : '\0', '\0'};
    FILE* file = fdopen(fd, hostMode);
    if (file == nullptr) close(fd);
    return file;
}

size_t SandboxReadFile(void* buffer, size_t size, size_t count, FILE* file) {
    if (sandbox::FailsWithErrno("fread")) return 0;
    return ::fread(buffer, size, count, file);
}

// _unlink removes a file, or a link as a link; a directory and a read-only
// file are refused, as on Windows, with EACCES.
int _unlink(const char* path) {
    if (sandbox::FailsWithErrno("_unlink")) return -1;
    // The programs are single-threaded: one path's storage serves every call.
    static std::string hostPath;
    if (path == nullptr || !sandbox::HostPath(path, hostPath)) {
        errno = ENOENT;
        return -1;
    }
    struct stat status;
    ListedEntry& listed = LastListed();
    bool exists;
    if (listed.call != 0 && sandbox::CallNumber() == listed.call + 1 && listed.Names(hostPath)) {
        exists = true;  // as the listing described it right before
        status.st_mode = listed.mode;
    } else {
        exists = lstat(hostPath.c_str(), &status) == 0;
        if (!exists && sandbox::MatchNameCase(hostPath)) exists = lstat(hostPath.c_str(), &status) == 0;
    }
    listed.call = 0;
    if (exists && (S_ISDIR(status.st_mode) || sandbox::IsReadOnlyMode(status.st_mode))) {
        errno = EACCES;
        return -1;
    }
    sandbox::Resolved file = sandbox::Resolve(hostPath);
    if (unlinkat(file.at, file.name, 0) != 0) {
        if (errno != ENOENT) errno = EACCES;
        return -1;
    }
    return 0;
}

int _fstat(int fd, struct _stat* status) {
    if (sandbox::FailsWithErrno("_fstat")) return -1;
    struct stat host;
    if (status == nullptr || fstat(fd, &host) != 0) return -1;
    status->st_mode = host.st_mode;
    status->st_size = static_cast<long>(host.st_size);
    return 0;
}

int _fileno(FILE* file) {
    for (const ReadStream* stream : ReadStreams())
        if (stream->file == file) return stream->fd;
    return fileno(file);
}

int _chsize(int fd, long size) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : -1;
}

int _stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb || ca == 0) return ca - cb;
    }
}

int _strcmpi(const char* a, const char* b) { return _stricmp(a, b); }

// Multibyte comparison in the ANSI code page: a double-byte character is one
// unit and compared as it is; single-byte letters compare without case.
int _mbsicmp(const unsigned char* a, const unsigned char* b) {
    for (;;) {
        unsigned ca = *a, cb = *b;
        if (IsDBCSLeadByte(static_cast<BYTE>(ca)) && a[1] != 0) ca = (ca << 8) | a[1];
        if (IsDBCSLeadByte(static_cast<BYTE>(cb)) && b[1] != 0) cb = (cb << 8) | b[1];
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
        a += ca > 0xFF ? 2 : 1;
        b += cb > 0xFF ? 2 : 1;
    }
}
