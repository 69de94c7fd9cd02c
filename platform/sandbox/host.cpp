// The sandbox host: where it lives, how Windows paths map into it, and the
// small process-wide calls (last error, module, COM task memory).
#include "sandbox_internal.h"
#include "sandbox_test_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sandbox {

namespace {

// The host directory, read from the environment once: a program's host does
// not move while it runs, and every path it names goes through here. A test
// that moves the host says so (SandboxHostMoved).
struct KnownRoot {
    std::mutex lock;
    std::atomic<bool> known{false};
    std::string root;
    // The directory of the last plain path mapped, as the program spelled it
    // (up to its last separator), and its host path: a program names file
    // after file in one directory, and the next name there is only added to
    // it. Forgotten with the root.
    std::string lastDirectory, lastHostDirectory;
};

KnownRoot& TheKnownRoot() {
    static KnownRoot known;
    return known;
}

}  // namespace

const char* HostRoot() {
    KnownRoot& known = TheKnownRoot();
    if (!known.known.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(known.lock);
        if (!known.known.load(std::memory_order_relaxed)) {
            const char* root = getenv("HOSTCARE_SANDBOX");
            known.root = root != nullptr ? root : "";
            known.lastDirectory.clear();
            known.lastHostDirectory.clear();
            known.known.store(true, std::memory_order_release);
        }
    }
    return known.root.empty() ? nullptr : known.root.c_str();
}

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The bytes of the character at p: two for a lead byte of code page 932 and
// its trail. A trail byte may be 0x5C, the backslash in ASCII (ソ is 0x83 0x5C,
// 表 0x95 0x5C), and is never a separator, as on Windows. No byte below 0x81
// leads a character, so the usual ASCII names ask nothing more.
static inline size_t CharacterLength(const char* p) {
    BYTE c = static_cast<BYTE>(*p);
    return c >= 0x81 && IsDBCSLeadByte(c) && p[1] != '\0' ? 2 : 1;
}

// The bytes of a word of a path that need a look: the separators, and every
// byte from 0x80 on (the lead bytes among them). A byte is flagged exactly
// up to the first flagged one, which is all that is asked of it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a path word is its lowest");
static inline uint64_t BytesToLookAt(uint64_t word) {
    const uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
    auto zeroBytes = [&](uint64_t x) { return (x - ones) & ~x & tops; };
    return (word & tops) | zeroBytes(word ^ (ones * '\\')) | zeroBytes(word ^ (ones * '/'));
}

// From i on, eight bytes at a time: where the first byte that needs a look
// is, as far as whole words reach (i itself when fewer than eight are left).
static inline size_t SkipPlainBytes(const char* text, size_t i, size_t size) {
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, 8);
        if (uint64_t flagged = BytesToLookAt(word)) return i + static_cast<size_t>(__builtin_ctzll(flagged)) / 8;
    }
    return i;
}

// Turns the separators of the path's bytes from start on into '/'; a name's
// bytes, a trail byte 0x5C too, stay as they are.
static void TurnSeparators(std::string& out, size_t start) {
    char* text = &out[0];
    for (size_t i = start, size = out.size(); i < size;) {
        if (text[i] == '\\') text[i] = '/';
        i += CharacterLength(text + i);
    }
}

// Whether a name is one plain component: not empty, not starting with a dot,
// and without a separator.
static bool IsPlainName(const char* name, size_t length) {
    if (length == 0 || *name == '.') return false;
    for (size_t i = 0; (i = SkipPlainBytes(name, i, length)) < length;) {
        if (IsSeparator(name[i])) return false;
        i += CharacterLength(name + i);
    }
    return true;
}

bool EndsWithSeparator(const char* p) {
    bool separator = false;
    for (; *p != '\0'; p += CharacterLength(p)) separator = IsSeparator(*p);
    return separator;
}

bool HostPath(const char* windowsPath, std::string& hostPath) {
    if (windowsPath == nullptr || *windowsPath == '\0') return false;
    const char* p = windowsPath;
    if (IsSeparator(p[0]) && IsSeparator(p[1])) return false;  // UNC: no network here
    bool hasDrive = ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
    if (!hasDrive) {
        hostPath.assign(p);
        TurnSeparators(hostPath, 0);
        return true;
    }
    const char* root = HostRoot();
    if (root == nullptr) return false;
    KnownRoot& known = TheKnownRoot();
    // A name in the directory of the last plain path: no separator in it,
    // and not starting with a dot, it is added as it is.
    const size_t cachedLength = known.lastDirectory.size(), pathLength = strlen(p);
    if (cachedLength != 0 && pathLength > cachedLength && memcmp(p, known.lastDirectory.data(), cachedLength) == 0 &&
        IsPlainName(p + cachedLength, pathLength - cachedLength)) {
        size_t nameLength = pathLength - cachedLength, directoryLength = known.lastHostDirectory.size();
        hostPath.resize(directoryLength + nameLength);
        memcpy(&hostPath[0], known.lastHostDirectory.data(), directoryLength);
        memcpy(&hostPath[directoryLength], p + cachedLength, nameLength);
        return true;
    }
    // "<root>/drives/<letter>", written in place.
    const size_t rootLength = known.root.size();
    static const char drives[] = "/drives/";
    const size_t driveRoot = rootLength + (sizeof drives - 1) + 1;
    const char* tail = p + 2;
    bool separated = IsSeparator(tail[0]);
    size_t tailLength = separated ? strlen(tail) : 0;
    hostPath.resize(driveRoot + tailLength);
    char* text = &hostPath[0];
    memcpy(text, root, rootLength);
    memcpy(text + rootLength, drives, sizeof drives - 1);
    text[driveRoot - 1] = static_cast<char>(p[0] | 0x20);
    // The usual path: one separator before each name, and no name that
    // starts with a dot. It is copied as it is, its separators turned in
    // the one pass that checks it.
    if (separated) {
        memcpy(text + driveRoot, tail, tailLength);
        bool plain = true;
        size_t lastSeparator = driveRoot;
        for (size_t i = driveRoot, size = hostPath.size(); plain && (i = SkipPlainBytes(text, i, size)) < size;) {
            if (IsSeparator(text[i])) {
                text[i] = '/';
                lastSeparator = i;
                char next = text[i + 1];  // the NUL after the last
                plain = next != '\0' && next != '.' && !IsSeparator(next);
                ++i;
            } else {
                i += CharacterLength(text + i);
            }
        }
        if (plain) {
            // The host path and the program's spelling have the same bytes
            // from the drive's root on.
            known.lastHostDirectory.assign(text, lastSeparator + 1);
            known.lastDirectory.assign(p, 2 + (lastSeparator - driveRoot) + 1);
            return true;
        }
        hostPath.resize(driveRoot);
    }
    // Otherwise the components one by one, resolving "." and ".." within the
    // drive: ".." takes the last component off, never the drive's root.
    for (const char* q = tail; *q != '\0';) {
        while (IsSeparator(*q)) ++q;
        const char* component = q;
        while (*q != '\0' && !IsSeparator(*q)) q += CharacterLength(q);
        size_t length = static_cast<size_t>(q - component);
        if (length == 0 || (length == 1 && component[0] == '.')) continue;
        if (length == 2 && component[0] == '.' && component[1] == '.') {
            if (hostPath.size() > driveRoot) hostPath.resize(hostPath.rfind('/'));
            continue;
        }
        hostPath += '/';
        hostPath.append(component, length);
    }
    if (hostPath.size() == driveRoot || EndsWithSeparator(windowsPath)) hostPath += '/';
    return true;
}

DWORD WindowsErrorFromErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        default: return ERROR_ACCESS_DENIED;
    }
}

DWORD MissingFileError(const std::string& hostPath) {
    size_t cut = hostPath.rfind('/');
    if (cut == std::string::npos || cut == 0) return ERROR_FILE_NOT_FOUND;
    struct stat status;
    std::string directory = hostPath.substr(0, cut);
    bool found = stat(directory.c_str(), &status) == 0;
    if (!found && MatchNameCase(directory)) found = stat(directory.c_str(), &status) == 0;
    if (!found || !S_ISDIR(status.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

std::string TrimBlanks(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

int OpenRegularFile(const std::string& hostPath, int flags, unsigned mode, struct stat* opened) {
    // Non-blocking for the open itself: a FIFO would wait for a writer.
    int fd = open(hostPath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        // A directory opened for writing, a FIFO without a reader.
        if (errno == EISDIR || errno == ENXIO) errno = EACCES;
        return -1;
    }
    struct stat own;
    struct stat& status = opened != nullptr ? *opened : own;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    // O_NONBLOCK stays: a regular file's reads and writes never wait anyway,
    // and clearing it would cost two more calls for every file opened.
    return fd;
}

bool StatusOf(const std::string& hostPath, struct statx& status) {
    return statx(AT_FDCWD, hostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) == 0;
}

struct timespec CreationTime(const struct statx& status) {
    struct timespec created = {status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec};
    if ((status.stx_mask & STATX_BTIME) &&
        (status.stx_btime.tv_sec < created.tv_sec ||
         (status.stx_btime.tv_sec == created.tv_sec && status.stx_btime.tv_nsec < created.tv_nsec))) {
        created.tv_sec = status.stx_btime.tv_sec;
        created.tv_nsec = status.stx_btime.tv_nsec;
    }
    return created;
}

namespace {

// host.ini as the profile rules read it, read once per process (and again
// after a test rewrote it): sections and keys by their names folded to lower
// case, the first section of a name and the first key of a name in it
// counting, values trimmed and freed of one pair of enclosing quotes. A
// file read afresh at every use would cost a large file's whole length at
// every clock reading.
struct HostIni {
    std::mutex lock;
    bool loaded = false;
    std::string root;  // the host directory it was read from
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections;
};

HostIni& TheHostIni() {
    static HostIni ini;
    return ini;
}

std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return name;
}

// One line of the file, its line feed taken off.
void TakeLine(HostIni& ini, std::string line, std::unordered_map<std::string, std::string>*& current) {
    // A NUL byte ends a line's text, as it ends any text the profile call gives.
    line = TrimBlanks(line.substr(0, line.find('\0')));
    if (line.empty() || line[0] == ';') return;
    if (line[0] == '[') {
        size_t close = line.find(']');
        std::string name = Folded(TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
        auto placed = ini.sections.emplace(name, std::unordered_map<std::string, std::string>());
        current = placed.second ? &placed.first->second : nullptr;  // only the first section of a name counts
        return;
    }
    size_t eq = line.find('=');
    if (current == nullptr || eq == std::string::npos) return;
    std::string value = TrimBlanks(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    current->emplace(Folded(TrimBlanks(line.substr(0, eq))), value);
}

// Reads the file line by line, never holding more of it than one line; a
// file that cannot be read describes nothing.
void LoadHostIni(HostIni& ini, const std::string& root) {
    ini.sections.clear();
    ini.root = root;
    ini.loaded = true;
    int fd = OpenRegularFile(root + "/host.ini", O_RDONLY);
    if (fd < 0) return;
    std::unordered_map<std::string, std::string>* current = nullptr;
    std::string line;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        const char* at = buffer;
        const char* end = buffer + n;
        while (at < end) {
            const char* feed = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
            if (feed == nullptr) {
                line.append(at, end);
                break;
            }
            line.append(at, feed);
            TakeLine(ini, line, current);
            line.clear();
            at = feed + 1;
        }
    }
    if (!line.empty()) TakeLine(ini, line, current);
    close(fd);
}

}  // namespace

bool HostSetting(const char* section, const char* key, std::string& value) {
    value.clear();
    const char* root = HostRoot();
    if (root == nullptr || section == nullptr || key == nullptr) return false;
    HostIni& ini = TheHostIni();
    std::lock_guard<std::mutex> hold(ini.lock);
    if (!ini.loaded || ini.root != root) LoadHostIni(ini, root);
    auto found = ini.sections.find(Folded(section));
    if (found == ini.sections.end()) return false;
    auto entry = found->second.find(Folded(key));
    if (entry == found->second.end()) return false;
    // As a profile read into a buffer of 4096 bytes gives it.
    value = entry->second.substr(0, 4095);
    return !value.empty();
}

bool HostDescribes(const char* section) {
    const char* root = HostRoot();
    if (root == nullptr || section == nullptr) return false;
    HostIni& ini = TheHostIni();
    std::lock_guard<std::mutex> hold(ini.lock);
    if (!ini.loaded || ini.root != root) LoadHostIni(ini, root);
    return ini.sections.count(Folded(section)) != 0;
}

bool HostIs64Bit() {
    std::string architecture;
    if (!HostSetting("Host", "Architecture", architecture) || _stricmp(architecture.c_str(), "x86") == 0)
        return false;
    if (_stricmp(architecture.c_str(), "x64") == 0) return true;
    static std::string reported;  // once for each value: every registry open asks
    if (architecture == reported) return false;
    reported = architecture;
    fprintf(stderr, "host.ini [Host] Architecture=%s is not understood (x86 or x64); the host is taken as x86\n",
            architecture.c_str());
    return false;
}

}  // namespace sandbox

void SandboxHostMoved(void) {
    sandbox::KnownRoot& known = sandbox::TheKnownRoot();
    std::lock_guard<std::mutex> hold(known.lock);
    known.known.store(false, std::memory_order_release);
    SandboxHostIniChanged();
}

void SandboxHostIniChanged(void) {
    sandbox::HostIni& ini = sandbox::TheHostIni();
    std::lock_guard<std::mutex> hold(ini.lock);
    ini.loaded = false;
    ini.sections.clear();
}

// ---- Last error -----------------------------------------------------------
static thread_local DWORD lastError = 0;

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// ---- Framework and modules -------------------------------------------------
struct SandboxModule {
    int unused;
};
static SandboxModule programModule;

BOOL InitApplicationFramework(HMODULE module) {
    const char* root = sandbox::HostRoot();
    struct stat status;
    if (root == nullptr || stat(root, &status) != 0 || !S_ISDIR(status.st_mode)) {
        fprintf(stderr,
                "HOSTCARE_SANDBOX must name the directory that emulates the Windows host%s%s\n",
                root ? "; not a directory: " : " (it is not set)", root ? root : "");
        return FALSE;
    }
    sandbox::InstallQuitSignal();
    return module != nullptr;
}

// ---- The program's architecture -------------------------------------------------
// The programs are 32-bit: on a 64-bit host they run under WOW64.
HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
    DWORD error = 0;
    if (sandbox::CallFails("IsWow64Process", error)) {
        SetLastError(error);
        return FALSE;
    }
    if (process != GetCurrentProcess() || wow64 == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *wow64 = sandbox::HostIs64Bit() ? TRUE : FALSE;
    return TRUE;
}

// ---- Computer name -------------------------------------------------------------
// host.ini [Host] ComputerName as written there; else the machine's host name
// as Windows would show it: up to the first dot, upper case, at most 15
// characters.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
    DWORD error = 0;
    if (sandbox::CallFails("GetComputerNameA", error)) {
        SetLastError(error);
        return FALSE;
    }
    if (size == nullptr || (buffer == nullptr && *size > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name;
    if (!sandbox::HostSetting("Host", "ComputerName", name)) {
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        name = host;
        name = name.substr(0, name.find('.'));
        if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
        for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    if (name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr) return &programModule;
    SetLastError(ERROR_FILE_NOT_FOUND);  // no other module is loaded in the sandbox
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module != nullptr && module != &programModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    path[n] = '\0';
    if (static_cast<DWORD>(n) >= size) {
        memcpy(fileName, path, size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(fileName, path, n + 1);
    return static_cast<DWORD>(n);
}

// ---- COM task memory --------------------------------------------------------
// Tests can make an allocation fail (failures.cpp): CoTaskMemAlloc and
// CoTaskMemRealloc each by name, or both counted together as "TaskMemory".
static bool AllocationFails(const char* call) {
    DWORD error = 0;
    return sandbox::CallFails(call, error, nullptr, "TaskMemory");
}

// Blocks handed out and not yet freed, so that tests can see every block
// that a library handed over released by its receiver.
static long taskMemoryOutstanding = 0;

void* CoTaskMemAlloc(SIZE_T size) {
    void* block = AllocationFails("CoTaskMemAlloc") ? nullptr : malloc(size);
    if (block != nullptr) ++taskMemoryOutstanding;
    return block;
}
void* CoTaskMemRealloc(void* block, SIZE_T size) {
    if (AllocationFails("CoTaskMemRealloc")) return nullptr;
    void* moved = realloc(block, size);
    if (block == nullptr && moved != nullptr) ++taskMemoryOutstanding;
    if (block != nullptr && size == 0) --taskMemoryOutstanding;  // freed
    return moved;
}
void CoTaskMemFree(void* block) {
    if (block != nullptr) --taskMemoryOutstanding;
    free(block);
}

long SandboxTaskMemoryOutstanding(void) { return taskMemoryOutstanding; }

// ---- COM ---------------------------------------------------------------------------
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
