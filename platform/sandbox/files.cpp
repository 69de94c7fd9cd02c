// Files through handles, with the Windows results: dispositions, sharing
// between the handles of this process, the error codes of a missing file or
// directory, and renames that replace a file only when asked to.
#include "sandbox_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace {

struct FileHandle : sandbox::HandleObject {
    FileHandle() : HandleObject(sandbox::HandleKind::File) {}
    int fd = -1;
    DWORD access = 0;
    DWORD share = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string hostPath;  // the name it was opened by: the one a deletion through it removes
    // A handle opened for reading keeps the description its open took: it
    // answers the description asked for by the very next call, nothing of
    // this process having come between.
    struct statx atOpen;        // set with openedAtCall
    uint64_t openedAtCall = 0;  // 0: no description kept
    ~FileHandle() override {
        if (fd >= 0) close(fd);
    }
};

FileHandle* AsFile(HANDLE handle) {
    return static_cast<FileHandle*>(sandbox::LookupHandle(handle, sandbox::HandleKind::File));
}

// Whether an open of the file with this access and sharing agrees with every
// handle already open on it (DELETE access also stands for a delete or
// rename).
bool SharingAllows(const struct stat& file, DWORD access, DWORD share) {
    bool allowed = true;
    sandbox::ForEachHandle([&](sandbox::HandleObject* object) {
        if (object->kind != sandbox::HandleKind::File) return;
        auto* open = static_cast<FileHandle*>(object);
        if (open->device != file.st_dev || open->inode != file.st_ino) return;
        if (((access & GENERIC_READ) && !(open->share & FILE_SHARE_READ)) ||
            ((access & GENERIC_WRITE) && !(open->share & FILE_SHARE_WRITE)) ||
            ((access & DELETE) && !(open->share & FILE_SHARE_DELETE)) ||
            ((open->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
            ((open->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) ||
            ((open->access & DELETE) && !(share & FILE_SHARE_DELETE)))
            allowed = false;
    });
    return allowed;
}

// Maps a path for a call that names an existing file; 0 or the error code.
DWORD Existing(LPCSTR name, std::string& hostPath, struct stat& status) {
    if (name == nullptr || !sandbox::HostPath(name, hostPath)) return ERROR_PATH_NOT_FOUND;
    if (lstat(hostPath.c_str(), &status) == 0) return 0;
    int error = errno;
    if (error == ENOENT && sandbox::MatchNameCase(hostPath)) {
        if (lstat(hostPath.c_str(), &status) == 0) return 0;
        error = errno;
    }
    return error == ENOENT ? sandbox::MissingFileError(hostPath) : ERROR_PATH_NOT_FOUND;
}

}  // namespace

namespace {

HANDLE NewFileHandle(int fd, const struct stat& opened, DWORD access, DWORD shareMode, std::string& hostPath) {
    auto* file = new FileHandle;
    file->fd = fd;
    file->access = access;
    file->share = shareMode;
    file->device = opened.st_dev;
    file->inode = opened.st_ino;
    file->hostPath.swap(hostPath);
    return sandbox::NewHandle(file);
}

// An existing file opened without writing: the open itself finds the file
// (no status call by name before it), its description comes through the new
// descriptor. A directory or a device is refused as OpenRegularFile refuses it.
// With FILE_FLAG_OPEN_REPARSE_POINT a link is opened itself: a handle that
// describes and deletes the link, and reads nothing.
int OpenExisting(const std::string& hostPath, bool linkItself, struct statx& opened) {
    // Non-blocking for the open itself: a FIFO would wait for a writer.
    sandbox::Resolved file = sandbox::Resolve(hostPath);
    int fd = openat(file.at, file.name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (linkItself ? O_NOFOLLOW : 0));
    bool link = fd < 0 && errno == ELOOP && linkItself;
    if (link) fd = openat(file.at, file.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EISDIR || errno == ENXIO) errno = EACCES;
        return -1;
    }
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &opened) != 0 ||
        !(link || S_ISREG(opened.stx_mode))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

HANDLE OpenExistingForReading(std::string& hostPath, DWORD access, DWORD shareMode, bool linkItself) {
    struct statx opened;
    int fd = OpenExisting(hostPath, linkItself, opened);
    if (fd < 0 && errno == ENOENT) {
        if (sandbox::MatchNameCase(hostPath)) fd = OpenExisting(hostPath, linkItself, opened);
        else errno = ENOENT;
    }
    if (fd < 0) {
        SetLastError(errno == ENOENT ? sandbox::MissingFileError(hostPath) : sandbox::WindowsErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat identity {};
    identity.st_dev = makedev(opened.stx_dev_major, opened.stx_dev_minor);
    identity.st_ino = opened.stx_ino;
    if (!SharingAllows(identity, access, shareMode)) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = NewFileHandle(fd, identity, access, shareMode, hostPath);
    auto* file = static_cast<FileHandle*>(handle);  // made right here
    file->atOpen = opened;
    file->openedAtCall = sandbox::CallNumber();
    SetLastError(0);
    return handle;
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    (void)security;
    // Attributes mean nothing to the host's files; of the flags, only
    // FILE_FLAG_OPEN_REPARSE_POINT does, for an existing file opened for reading.
    (void)templateFile;
    if (sandbox::FailsWithLastError("CreateFileA")) return INVALID_HANDLE_VALUE;
    std::string hostPath;
    if (fileName == nullptr || !sandbox::HostPath(fileName, hostPath)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition == OPEN_EXISTING && !(access & GENERIC_WRITE))
        return OpenExistingForReading(hostPath, access, shareMode, (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0);
    int openFlags = 0;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) openFlags |= O_RDWR;
    else if (access & GENERIC_WRITE) openFlags |= O_WRONLY;
    else openFlags |= O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: openFlags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: openFlags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: openFlags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!(access & GENERIC_WRITE)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            openFlags |= O_TRUNC;
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    bool existed = stat(hostPath.c_str(), &status) == 0;
    if (!existed && sandbox::MatchNameCase(hostPath)) existed = stat(hostPath.c_str(), &status) == 0;
    if (existed && (S_ISDIR(status.st_mode) ||
                    ((access & GENERIC_WRITE) && disposition != CREATE_NEW && sandbox::IsReadOnlyMode(status.st_mode)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && disposition != CREATE_NEW && !SharingAllows(status, access, shareMode)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    int fd = sandbox::OpenRegularFile(hostPath, openFlags);
    if (fd < 0) {
        if (errno == ENOENT) SetLastError(sandbox::MissingFileError(hostPath));
        else if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
        else SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened {};
    fstat(fd, &opened);
    HANDLE handle = NewFileHandle(fd, opened, access, shareMode, hostPath);
    // Windows tells an opened or replaced file from a new one this way.
    SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : 0);
    return handle;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (sandbox::FailsWithLastError("SetFilePointer")) return INVALID_SET_FILE_POINTER;
    FileHandle* handle = AsFile(file);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t move = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                       static_cast<uint32_t>(distance))
                                : static_cast<int64_t>(distance);
    int64_t current = lseek(handle->fd, 0, SEEK_CUR);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : lseek(handle->fd, 0, SEEK_END);
    lseek(handle->fd, current, SEEK_SET);
    if (base + move < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = lseek(handle->fd, static_cast<off_t>(base + move), SEEK_SET);
    if (position < 0) {
        SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(0);
    return static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
}

namespace {

// The file of a read or write of count bytes at buffer, through a handle
// opened with the access it takes; null, with the last error set, when it
// cannot go ahead (overlapped transfers are not offered).
FileHandle* TransferHandle(HANDLE file, const void* buffer, DWORD count, LPOVERLAPPED overlapped, DWORD access) {
    FileHandle* handle = AsFile(file);
    DWORD error = handle == nullptr                                         ? ERROR_INVALID_HANDLE
                  : overlapped != nullptr || (buffer == nullptr && count > 0) ? ERROR_INVALID_PARAMETER
                  : !(handle->access & access)                             ? ERROR_ACCESS_DENIED
                                                                           : 0;
    if (error == 0) return handle;
    SetLastError(error);
    return nullptr;
}

}  // namespace

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    FileHandle* handle = TransferHandle(file, buffer, bytesToWrite, overlapped, GENERIC_WRITE);
    if (handle == nullptr) return FALSE;
    const char* p = static_cast<const char*>(buffer);
    // A failure on demand may let part of the data through first, as a disk
    // that fills during the write does.
    DWORD part = 0, error = 0;
    bool fails = sandbox::CallFails("WriteFile", error, &part);
    DWORD limit = fails && part < bytesToWrite ? part : bytesToWrite;
    DWORD done = 0;
    while (done < limit) {
        ssize_t n = write(handle->fd, p + done, limit - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fails = true;
            error = sandbox::WindowsErrorFromErrno(n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (fails) {
        if (bytesWritten) *bytesWritten = done;
        SetLastError(error);
        return FALSE;
    }
    if (bytesWritten) *bytesWritten = done;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    if (sandbox::FailsWithLastError("SetEndOfFile")) return FALSE;
    FileHandle* handle = AsFile(file);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(handle->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t position = lseek(handle->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(handle->fd, position) != 0) {
        SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    if (sandbox::FailsWithLastError("GetFileSize")) return INVALID_FILE_SIZE;
    FileHandle* handle = AsFile(file);
    struct stat status;
    if (handle == nullptr || fstat(handle->fd, &status) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(status.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(0);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL DeleteFileA(LPCSTR fileName) {
    if (sandbox::FailsWithLastError("DeleteFileA")) return FALSE;
    std::string hostPath;
    struct stat status;
    if (DWORD error = Existing(fileName, hostPath, status)) {
        SetLastError(error);
        return FALSE;
    }
    if (S_ISDIR(status.st_mode) || sandbox::IsReadOnlyMode(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!SharingAllows(status, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(hostPath.c_str()) != 0) {
        SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace {

// A time as Windows keeps it: 100-nanosecond intervals since 1601.
FILETIME FileTime(const struct timespec& time) {
    const int64_t SECONDS_1601_TO_1970 = 11644473600;
    uint64_t ticks = static_cast<uint64_t>((static_cast<int64_t>(time.tv_sec) + SECONDS_1601_TO_1970) * 10000000 +
                                           time.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

// Of a link: the link itself, as Windows describes a link.
BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    if (sandbox::FailsWithLastError("GetFileAttributesExA")) return FALSE;
    if (level != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string hostPath;
    struct statx status;
    if (fileName == nullptr || !sandbox::HostPath(fileName, hostPath)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!sandbox::StatusOf(hostPath, status)) {
        int error = errno;
        if (error != ENOENT || !sandbox::MatchNameCase(hostPath) || !sandbox::StatusOf(hostPath, status)) {
            SetLastError(error == ENOENT ? sandbox::MissingFileError(hostPath) : sandbox::WindowsErrorFromErrno(error));
            return FALSE;
        }
    }
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    bool directory = S_ISDIR(status.stx_mode);
    data->dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (sandbox::IsReadOnlyMode(status.stx_mode)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    data->ftCreationTime = FileTime(sandbox::CreationTime(status));
    data->ftLastAccessTime = FileTime({status.stx_atime.tv_sec, status.stx_atime.tv_nsec});
    data->ftLastWriteTime = FileTime({status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec});
    uint64_t size = directory ? 0 : static_cast<uint64_t>(status.stx_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    return TRUE;
}

namespace {

// The host paths of a move: the file that exists (its status too) and the
// new name, taken in the case an existing file spells it (the rename then
// refuses or replaces it as Windows would).
DWORD MoveNames(LPCSTR existingName, LPCSTR newName, std::string& from, std::string& to, struct stat& status) {
    if (DWORD error = Existing(existingName, from, status)) return error;
    if (newName == nullptr || !sandbox::HostPath(newName, to)) return ERROR_PATH_NOT_FOUND;
    struct stat target;
    if (lstat(to.c_str(), &target) != 0) sandbox::MatchNameCase(to);
    return 0;
}

}  // namespace

BOOL MoveFileA(LPCSTR existingName, LPCSTR newName) {
    if (sandbox::FailsWithLastError("MoveFileA")) return FALSE;
    std::string from, to;
    struct stat status;
    if (DWORD error = MoveNames(existingName, newName, from, to, status)) {
        SetLastError(error);
        return FALSE;
    }
    if (!SharingAllows(status, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // MoveFile never replaces: the rename itself refuses an existing name.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
        else if (errno == ENOENT) SetLastError(sandbox::MissingFileError(to));
        else SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (bytesRead) *bytesRead = 0;
    if (sandbox::FailsWithLastError("ReadFile")) return FALSE;
    FileHandle* handle = TransferHandle(file, buffer, bytesToRead, overlapped, GENERIC_READ);
    if (handle == nullptr) return FALSE;
    // A file gives all that is asked for up to its end, as on Windows.
    char* p = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t n = read(handle->fd, p + done, bytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(sandbox::WindowsErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (sandbox::FailsWithLastError("GetFileInformationByHandle")) return FALSE;
    FileHandle* handle = AsFile(file);
    struct statx status;
    if (handle == nullptr || information == nullptr) {
        SetLastError(handle == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The description the open took is the file as it is now while this is
    // the call right after the open.
    bool kept = handle->openedAtCall != 0 && sandbox::CallNumber() == handle->openedAtCall + 1;
    handle->openedAtCall = 0;
    if (kept) {
        status = handle->atOpen;
    } else if (statx(handle->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    information->dwFileAttributes = S_ISLNK(status.stx_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : FILE_ATTRIBUTE_ARCHIVE;
    if (sandbox::IsReadOnlyMode(status.stx_mode)) information->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    information->ftCreationTime = FileTime(sandbox::CreationTime(status));
    information->ftLastAccessTime = FileTime({status.stx_atime.tv_sec, status.stx_atime.tv_nsec});
    information->ftLastWriteTime = FileTime({status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec});
    information->dwVolumeSerialNumber = static_cast<DWORD>(makedev(status.stx_dev_major, status.stx_dev_minor));
    information->nFileSizeHigh = static_cast<DWORD>(status.stx_size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(status.stx_size & 0xFFFFFFFFu);
    information->nNumberOfLinks = status.stx_nlink;
    information->nFileIndexHigh = static_cast<DWORD>(status.stx_ino >> 32);
    information->nFileIndexLow = static_cast<DWORD>(status.stx_ino & 0xFFFFFFFFu);
    return TRUE;
}

// The file the handle holds is deleted, never another: when its name now
// names another file (or none), the file was deleted meanwhile and there is
// nothing left to do. The name goes at once (Windows removes it when the
// last handle closes; see docs/sandbox.md).
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS informationClass, LPVOID information,
                                DWORD size) {
    if (sandbox::FailsWithLastError("SetFileInformationByHandle")) return FALSE;
    FileHandle* handle = AsFile(file);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (informationClass != FileDispositionInfo || information == nullptr || size < sizeof(FILE_DISPOSITION_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(handle->access & DELETE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile) return TRUE;
    // The name's status is the held file's own while the name still names it.
    struct stat named;
    sandbox::Resolved name = sandbox::Resolve(handle->hostPath);
    if (fstatat(name.at, name.name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != handle->device ||
        named.st_ino != handle->inode) {
        struct stat held;
        if (fstat(handle->fd, &held) == 0 && held.st_nlink == 0) return TRUE;  // deleted meanwhile
        // Still linked, but under another name that the sandbox cannot know.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (sandbox::IsReadOnlyMode(named.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlinkat(name.at, name.name, 0) != 0) {
        SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileA(existingName, newName);
    if (sandbox::FailsWithLastError("MoveFileExA")) return FALSE;
    std::string from, to;
    struct stat status;
    if (DWORD error = MoveNames(existingName, newName, from, to, status)) {
        SetLastError(error);
        return FALSE;
    }
    struct stat target;
    bool targetExists = lstat(to.c_str(), &target) == 0;
    // A directory is never replaced; a file open without delete sharing is
    // not replaced either.
    if (targetExists && (S_ISDIR(target.st_mode) || S_ISDIR(status.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!SharingAllows(status, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) ||
        (targetExists && !SharingAllows(target, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        if (errno == ENOENT) SetLastError(sandbox::MissingFileError(to));
        else SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    FileHandle* handle = AsFile(file);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (sandbox::FailsWithLastError("FlushFileBuffers")) return FALSE;
    if (fsync(handle->fd) != 0) {
        SetLastError(sandbox::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
