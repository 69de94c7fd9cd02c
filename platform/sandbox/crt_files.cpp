// The C runtime calls that take Windows paths: directory listing, open,
// delete, file status; and the case-blind string comparisons.
#include "sandbox_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The names of a listing are read at its start and come in the order NTFS
// gives: by their upper-case forms (NameKey).
struct Listing {
    std::string directory;           // host path of the listed directory
    std::vector<std::string> names;  // the matching names, in order
    size_t next = 0;
};

std::map<intptr_t, Listing>& Listings() {
    static std::map<intptr_t, Listing> listings;
    return listings;
}
intptr_t nextListing = 1;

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

// The names of the directory that match the pattern, in NTFS order ("*" and
// "*.*" match every name). A pattern without wildcards that matches two
// names differing only in case is reported on standard error and matches
// none.
bool ReadListing(DIR* dir, const std::string& pattern, Listing& listing) {
    bool everything = pattern == "*" || pattern == "*.*";
    std::u16string key = everything ? std::u16string() : sandbox::NameKey(pattern.c_str());
    while (struct dirent* entry = readdir(dir)) {
        if (strlen(entry->d_name) >= sizeof(_finddata_t::name)) continue;  // no such name on Windows
        if (everything || Matches(key.c_str(), sandbox::NameKey(entry->d_name).c_str()))
            listing.names.emplace_back(entry->d_name);
    }
    std::sort(listing.names.begin(), listing.names.end(),
              [](const std::string& a, const std::string& b) { return sandbox::NameOrder(a.c_str(), b.c_str()) < 0; });
    if (!everything && pattern.find_first_of("*?") == std::string::npos && listing.names.size() > 1) {
        // Spelled exactly as one of them, the name is that one.
        for (const std::string& name : listing.names)
            if (name == pattern) {
                listing.names.assign(1, name);
                return true;
            }
        fprintf(stderr, "host sandbox: %s/%s names both \"%s\" and \"%s\", which differ only in case\n",
                listing.directory.c_str(), pattern.c_str(), listing.names[0].c_str(), listing.names[1].c_str());
        listing.names.clear();
    }
    return !listing.names.empty();
}

bool NextMatch(Listing& listing, struct _finddata_t* data) {
    while (listing.next < listing.names.size()) {
        const std::string& name = listing.names[listing.next++];
        size_t length = name.size();
        std::string path = listing.directory + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) continue;  // gone meanwhile
        memset(data, 0, sizeof *data);
        data->attrib = S_ISDIR(status.st_mode) ? _A_SUBDIR : _A_ARCH;
        if (sandbox::IsReadOnlyMode(status.st_mode)) data->attrib |= _A_RDONLY;
        data->time_create = static_cast<time_t>(sandbox::CreationTime(path, status).tv_sec);
        data->time_access = status.st_atime;
        data->time_write = status.st_mtime;
        data->size = S_ISDIR(status.st_mode) ? 0 : static_cast<_fsize_t>(status.st_size);
        memcpy(data->name, name.c_str(), length + 1);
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
    std::string namePattern = cut == std::string::npos ? hostPattern : hostPattern.substr(cut + 1);
    if (listing.directory.empty()) listing.directory.assign(1, '/');
    if (namePattern.empty()) {
        errno = ENOENT;
        return -1;
    }
    DIR* dir = opendir(listing.directory.c_str());
    if (dir == nullptr && sandbox::MatchNameCase(listing.directory)) dir = opendir(listing.directory.c_str());
    if (dir == nullptr) {
        errno = ENOENT;
        return -1;
    }
    bool found = ReadListing(dir, namePattern, listing);
    closedir(dir);
    if (!found || !NextMatch(listing, data)) {
        errno = ENOENT;
        return -1;
    }
    intptr_t handle = nextListing++;
    Listings()[handle] = std::move(listing);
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
    int fd;
    if ((flags & O_ACCMODE) == O_RDONLY) {
        fd = sandbox::OpenRegularFile(hostPath, flags);
        if (fd < 0 && errno == ENOENT) {  // not there as spelled: in another case?
            if (sandbox::MatchNameCase(hostPath)) fd = sandbox::OpenRegularFile(hostPath, flags);
            else errno = ENOENT;
        }
    } else {
        // A mode that writes looks for the file in another case first, so
        // that it writes the file that is there instead of making a second
        // one; a read-only file is refused, as Windows refuses it.
        struct stat status;
        bool exists = stat(hostPath.c_str(), &status) == 0;
        if (!exists && sandbox::MatchNameCase(hostPath)) exists = stat(hostPath.c_str(), &status) == 0;
        if (exists && sandbox::IsReadOnlyMode(status.st_mode)) {
            errno = EACCES;
            return nullptr;
        }
        fd = sandbox::OpenRegularFile(hostPath, flags);
    }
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
    std::string hostPath;
    if (path == nullptr || !sandbox::HostPath(path, hostPath)) {
        errno = ENOENT;
        return -1;
    }
    struct stat status;
    bool exists = lstat(hostPath.c_str(), &status) == 0;
    if (!exists && sandbox::MatchNameCase(hostPath)) exists = lstat(hostPath.c_str(), &status) == 0;
    if (exists && (S_ISDIR(status.st_mode) || sandbox::IsReadOnlyMode(status.st_mode))) {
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
