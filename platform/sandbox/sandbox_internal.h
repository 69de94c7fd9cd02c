// Shared pieces of the host sandbox implementation; not for program code.
#pragma once

#include "sandbox_api.h"

#include <sys/stat.h>

// The implementation itself calls the C library directly.
#undef fopen
#undef fread
#undef time
#undef localtime

#include <string>
#include <vector>

namespace sandbox {

// The host directory named by HOSTCARE_SANDBOX, or null when it is not set.
const char* HostRoot();

// Maps a Windows path ("C:\Suite\x", forward slashes accepted, drive letter
// in either case) to the file under <host>/drives/<letter>/. "." and ".." are
// resolved within the drive, never above its root. A path without a drive
// letter is taken as a native relative path, separators turned to '/'. A
// trail byte 0x5C of a code page 932 character is part of its name.
// Returns false when the path cannot be mapped (no host, empty path, UNC).
bool HostPath(const char* windowsPath, std::string& hostPath);
// Whether a Windows path's last character is a separator; the trail byte of
// a code page 932 character never is, even where it is 0x5C.
bool EndsWithSeparator(const char* windowsPath);

// Where a call finds a host path: a name in a directory that a listing of
// this process holds open is looked up through the listing's own
// descriptor, without walking the whole path again; any other path as it
// is. name points into hostPath, which must outlive its use.
struct Resolved {
    int at;  // a directory descriptor, or AT_FDCWD
    const char* name;
};
Resolved Resolve(const std::string& hostPath);

// Conversions between the ANSI code page (932) and UTF-8 / UTF-16LE.
// Return false when the input holds a sequence that does not convert.
bool AnsiToUtf8(const std::string& ansi, std::string& utf8);
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi);
bool Utf16LeToUtf8(const std::string& utf16, std::string& utf8);

// ---- File names as NTFS treats them (names.cpp) ---------------------------------
// After a call failed on a host path as spelled: matches the path again
// without regard to case, component by component below the drive's root
// (as code page 932 names, folding the letters that NTFS folds). Rewrites
// the path to the entries' own names, as far as they exist, and returns true
// when that changed it, so that the call is tried again. A component that
// matches two entries differing only in case is reported on standard error
// and left as it was (false).
bool MatchNameCase(std::string& hostPath);
// The key by which NTFS compares and orders a name: its UTF-16 form with the
// letters in upper case.
std::u16string NameKey(const char* name);
// The order of two names in a listing by their keys: below, equal or above 0.
int NameOrder(const char* a, const char* b);
// A file whose owner may not write it is read-only, as Windows sees it.
inline bool IsReadOnlyMode(unsigned mode) { return !S_ISDIR(mode) && !(mode & S_IWUSR); }

// The text without blanks, tabs and carriage returns at either end: lines of
// the host's text files (HKLM.reg, INI files) as their readers take them.
std::string TrimBlanks(const std::string& text);

// Maps errno after a failed file call to the Windows error code.
DWORD WindowsErrorFromErrno(int error);

// After a failed call on a host path: ERROR_PATH_NOT_FOUND when the file's
// directory does not exist, else ERROR_FILE_NOT_FOUND (both are ENOENT here).
DWORD MissingFileError(const std::string& hostPath);

// A file's status in one call; of a link, the link's own (as lstat gives
// it), with the birth time where the file system records one. False, with
// errno, when there is none.
bool StatusOf(const std::string& hostPath, struct statx& status);

// A file's creation time: the earlier of its birth time, where the file
// system records one, and its modification time, so that a file back-dated
// with touch -d is as old as it claims.
struct timespec CreationTime(const struct statx& status);

// Opens a host file only when it is a regular file, and never blocks on the
// way (a FIFO in a ticket directory is no file to Windows either). Returns the
// descriptor, close-on-exec and in blocking mode, or -1 with errno; anything
// that is not a regular file, a directory included, gives EACCES, as Windows
// refuses a name that cannot be opened as a file. opened, when given,
// receives the open file's status.
int OpenRegularFile(const std::string& hostPath, int flags, unsigned mode = 0644, struct stat* opened = nullptr);

// Failures on demand (failures.cpp). Whether this call of the named call is
// one that a test asked to fail; then error receives the Windows error to
// give and part, when asked for, the bytes to let through first. A call may
// also count under a group name ("TaskMemory").
// Every call takes its number here; only a watched one (counts asked for,
// or a failure or action armed, see failures.cpp) goes on to WatchedCallFails.
extern uint64_t callNumber;
extern bool callsWatched;
bool WatchedCallFails(const char* call, DWORD& error, DWORD* part, const char* group);
inline bool CallFails(const char* call, DWORD& error, DWORD* part = nullptr, const char* group = nullptr) {
    ++callNumber;
    return callsWatched && WatchedCallFails(call, error, part, group);
}
// The number of the latest call that asked CallFails, counting a test's
// action before a call as a call of its own: two calls whose numbers follow
// each other had nothing of this process between them.
uint64_t CallNumber();
// The same for a call that reports through the last error: sets it.
inline bool FailsWithLastError(const char* call, DWORD* part = nullptr) {
    DWORD error = 0;
    if (!CallFails(call, error, part)) return false;
    SetLastError(error);
    return true;
}
// The same for a C runtime call: sets errno.
int ErrnoFromWindowsError(DWORD error);
inline bool FailsWithErrno(const char* call) {
    DWORD error = 0;
    if (!CallFails(call, error)) return false;
    errno = ErrnoFromWindowsError(error);
    return true;
}

// GetPrivateProfileStringA without failures on demand, for the sandbox's own
// settings.
DWORD ReadProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR result, DWORD size,
                        LPCSTR fileName);

// A setting of host.ini in the host directory (profile file rules). False,
// and value cleared, when the file, section or key is missing or the value
// is empty. Leaves the caller's last error as it was.
bool HostSetting(const char* section, const char* key, std::string& value);
// Whether host.ini has a section of that name (without case). host.ini is
// read once per process, at its first use.
bool HostDescribes(const char* section);

// Whether the host is 64-bit Windows (host.ini [Host] Architecture=x64), on
// which the programs, 32-bit, see SOFTWARE through the registry's 32-bit view.
bool HostIs64Bit();

// ---- Command lines ---------------------------------------------------------------
// The program of a command line: its first token, quotes grouping blanks and
// dropped, no escapes. Returns where the arguments start.
const char* SplitProgram(const char* commandLine, std::string& program);
// The arguments after the first token, by the rules of the C runtime;
// appended to arguments.
void SplitArguments(const char* rest, std::vector<std::string>& arguments);

// ---- Handles -----------------------------------------------------------------
// Everything a HANDLE can stand for; CloseHandle destroys it. Its kind says
// which it is, so that a call finds its own kind of object without a cast
// that asks the type.
enum class HandleKind { File, Process };
struct HandleObject {
    explicit HandleObject(HandleKind kind) : kind(kind) {}
    virtual ~HandleObject() = default;
    const HandleKind kind;
};
HANDLE NewHandle(HandleObject* object);  // takes ownership
// The object of an open handle of that kind; null for a handle that is not
// open in this process or stands for another kind of object.
HandleObject* LookupHandle(HANDLE handle, HandleKind kind);
// Calls visit on every open handle (used by the file sharing checks).
template <class Visit>
void ForEachHandle(Visit visit);
void ForEachHandleObject(void (*visit)(HandleObject*, void*), void* context);
template <class Visit>
void ForEachHandle(Visit visit) {
    ForEachHandleObject([](HandleObject* object, void* context) { (*static_cast<Visit*>(context))(object); },
                        &visit);
}

// ---- Clock ---------------------------------------------------------------------
// The sandbox clock in milliseconds since 1970 (see docs/sandbox.md).
int64_t ClockNowMs();
// A timed wait on the sandbox clock: waits up to milliseconds (INFINITE: no
// limit) for fd to become readable (fd -1: nothing to wait for). Returns true
// when fd became readable, false when the time ran out.
bool ClockWait(DWORD milliseconds, int fd);

// ---- Service control manager ---------------------------------------------------
// The number of manager and service handles open in this process.
unsigned OpenServiceHandleCount();

// ---- Message queue -------------------------------------------------------------
// Installs the SIGUSR1 handler that posts WM_QUIT; safe to call repeatedly.
void InstallQuitSignal();

}  // namespace sandbox
