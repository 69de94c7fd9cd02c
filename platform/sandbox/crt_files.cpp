// The C runtime calls that take Windows paths: directory listing, open,
// delete, file status; and the case-blind string comparisons.
#include "sandbox_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Listing {
    DIR* dir;
    std::string pattern;  // name pattern, as given
};

std::map<intptr_t, Listing>& Listings() {
    static std::map<intptr_t, Listing> listings;
    return listings;
}
intptr_t nextListing = 1;

// Windows wildcard match of a name: '*' any run, '?' one character; "*.*"
// matches every name. Letters are compared as they are, as paths are.
bool Matches(const char* pattern, const char* name) {
    if (strcmp(pattern, "*.*") == 0) return true;
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        for (const char* n = name;; ++n) {
            if (Matches(pattern + 1, n)) return true;
            if (*n == '\0') return false;
        }
    }
    if (*name == '\0') return false;
    if (*pattern == '?' || *pattern == *name) return Matches(pattern + 1, name + 1);
    return false;
}

// Whether the caller may not write the file, by its permission bits: the
// owner's, the group's (the effective or a supplementary group) or the
// others'. Root writes everything.
bool IsReadOnly(unsigned mode, uid_t owner, gid_t group) {
    static const uid_t user = geteuid();
    if (user == 0) return false;
    if (owner == user) return !(mode & S_IWUSR);
    static const std::vector<gid_t> groups = [] {
        std::vector<gid_t> list(1, getegid());
        int count = getgroups(0, nullptr);
        if (count > 0) {
            list.resize(1 + static_cast<size_t>(count));
            count = getgroups(count, list.data() + 1);
            list.resize(1 + static_cast<size_t>(count > 0 ? count : 0));
        }
        return list;
    }();
    for (gid_t g : groups)
        if (g == group) return !(mode & S_IWGRP);
    return !(mode & S_IWOTH);
}

// Fills a listing entry from one status call, relative to the listed
// directory. The creation time is the earlier of the birth time, where the
// file system records one, and the modification time, so that a file
// back-dated with touch -d is as old as it claims. False when the entry is
// gone meanwhile.
bool DescribeEntry(DIR* dir, const char* name, struct _finddata_t* data) {
    struct statx status;
    if (statx(dirfd(dir), name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return false;
    bool directory = S_ISDIR(status.stx_mode);
    memset(data, 0, sizeof *data);
    data->attrib = directory ? _A_SUBDIR : _A_ARCH;
    if (IsReadOnly(status.stx_mode, status.stx_uid, status.stx_gid)) data->attrib |= _A_RDONLY;
    data->time_create = status.stx_mtime.tv_sec;
    if ((status.stx_mask & STATX_BTIME) && status.stx_btime.tv_sec < data->time_create)
        data->time_create = status.stx_btime.tv_sec;
    data->time_access = status.stx_atime.tv_sec;
    data->time_write = status.stx_mtime.tv_sec;
    data->size = directory ? 0 : static_cast<_fsize_t>(status.stx_size);
    return true;
}

bool NextMatch(Listing& listing, struct _finddata_t* data) {
    while (struct dirent* entry = readdir(listing.dir)) {
        if (!Matches(listing.pattern.c_str(), entry->d_name)) continue;
        size_t length = strlen(entry->d_name);
        if (length >= sizeof data->name) continue;  // no such name on Windows
        if (!DescribeEntry(listing.dir, entry->d_name, data)) continue;
        memcpy(data->name, entry->d_name, length + 1);
        return true;
    }
    return false;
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
    listing.pattern = cut == std::string::npos ? hostPattern : hostPattern.substr(cut + 1);
    if (directory.empty()) directory.assign(1, '/');
    if (listing.pattern.empty()) {
        errno = ENOENT;
        return -1;
    }
    listing.dir = opendir(directory.c_str());
    if (listing.dir == nullptr) {
        errno = ENOENT;
        return -1;
    }
    if (!NextMatch(listing, data)) {
        closedir(listing.dir);
        errno = ENOENT;
        return -1;
    }
    intptr_t handle = nextListing++;
    Listings()[handle] = listing;
    return handle;
}

int _findnext(intptr_t handle, struct _finddata_t* data) {
    if (sandbox::FailsWithErrno("_findnext")) return -1;
    auto it = Listings().find(handle);
    if (it == Listings().end() || data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!NextMatch(it->second, data)) {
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
    closedir(it->second.dir);
    Listings().erase(it);
    return 0;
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
    if (mode[0] == 'r' && strchr(mode, '+') == nullptr) return OpenForReading(hostPath);
    // Text mode ('t') is the C library's only mode here; 'b' is accepted too.
    bool update = strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = update ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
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

// _unlink removes a file, or a link as a link; a directory is refused, as on
// Windows, with EACCES (Linux's unlink says EISDIR).
int _unlink(const char* path) {
    if (sandbox::FailsWithErrno("_unlink")) return -1;
    std::string hostPath;
    if (path == nullptr || !sandbox::HostPath(path, hostPath)) {
        errno = ENOENT;
        return -1;
    }
    if (unlink(hostPath.c_str()) != 0) {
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
