// The C runtime calls that take Windows paths: directory listing, open,
// delete, file status; and the case-blind string comparisons.
#include "sandbox_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

struct Listing {
    DIR* dir;
    std::string directory;  // host path of the listed directory
    std::string pattern;    // name pattern, as given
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

bool NextMatch(Listing& listing, struct _finddata_t* data) {
    while (struct dirent* entry = readdir(listing.dir)) {
        if (!Matches(listing.pattern.c_str(), entry->d_name)) continue;
        size_t length = strlen(entry->d_name);
        if (length >= sizeof data->name) continue;  // no such name on Windows
        std::string path = listing.directory + "/" + entry->d_name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) continue;  // gone meanwhile
        memset(data, 0, sizeof *data);
        data->attrib = S_ISDIR(status.st_mode) ? _A_SUBDIR : _A_ARCH;
        if (access(path.c_str(), W_OK) != 0 && geteuid() != 0) data->attrib |= _A_RDONLY;
        data->time_create = static_cast<time_t>(sandbox::CreationTime(path, status).tv_sec);
        data->time_access = status.st_atime;
        data->time_write = status.st_mtime;
        data->size = S_ISDIR(status.st_mode) ? 0 : static_cast<_fsize_t>(status.st_size);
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
    listing.directory = cut == std::string::npos ? "." : hostPattern.substr(0, cut);
    listing.pattern = cut == std::string::npos ? hostPattern : hostPattern.substr(cut + 1);
    if (listing.directory.empty()) listing.directory.assign(1, '/');
    if (listing.pattern.empty()) {
        errno = ENOENT;
        return -1;
    }
    listing.dir = opendir(listing.directory.c_str());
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
FILE* SandboxOpenFile(const char* path, const char* mode) {
    if (sandbox::FailsWithErrno("fopen")) return nullptr;
    std::string hostPath;
    if (path == nullptr || mode == nullptr || !sandbox::HostPath(path, hostPath)) {
        errno = ENOENT;
        return nullptr;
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
// Windows, with EACCES.
int _unlink(const char* path) {
    if (sandbox::FailsWithErrno("_unlink")) return -1;
    std::string hostPath;
    if (path == nullptr || !sandbox::HostPath(path, hostPath)) {
        errno = ENOENT;
        return -1;
    }
    struct stat status;
    if (lstat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EACCES;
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

int _fileno(FILE* file) { return fileno(file); }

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
