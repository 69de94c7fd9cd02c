// The host's drives: which letters exist, their types and their sizes. A
// drive is a directory drives/<letter>/ of the host, or a hand-written
// description in host.ini ([Drive X]: type, total and free bytes), or both
// (see docs/sandbox.md). Drives are listed in letter order, as Windows lists
// them.
#include "sandbox_internal.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cctype>
#include <map>
#include <string>

namespace {

// One drive as the host describes or holds it.
struct Drive {
    bool exists = false;
    UINT type = DRIVE_NO_ROOT_DIR;
    bool hasFigures = false;     // Total and Free described
    bool unreadable = false;     // Free=unreadable
    unsigned long long total = 0, free = 0, available = 0;
    std::string directory;       // drives/<letter>, empty when it is not there
};

std::string SectionName(char letter) {
    std::string name = "Drive ";
    name += letter;
    return name;
}

bool IsDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Described(char letter) { return sandbox::HostDescribes(SectionName(letter).c_str()); }

void Complain(char letter, const char* key, const std::string& value) {
    fprintf(stderr, "host.ini [%s] %s: \"%s\" is not valid and is ignored\n", SectionName(letter).c_str(), key,
            value.c_str());
}

// A size in bytes: digits, optionally followed by K, M, G or T (powers of
// 1024) and an optional B. False when it is not one or does not fit 64 bits.
bool ParseSize(const std::string& text, unsigned long long& size) {
    size_t i = 0;
    unsigned long long value = 0;
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (value > (~0ULL - digit) / 10) return false;
        value = value * 10 + digit;
    }
    int shift = 0;
    if (i < text.size()) {
        switch (toupper(static_cast<unsigned char>(text[i]))) {
            case 'K': shift = 10; ++i; break;
            case 'M': shift = 20; ++i; break;
            case 'G': shift = 30; ++i; break;
            case 'T': shift = 40; ++i; break;
            default: break;
        }
        if (i < text.size() && toupper(static_cast<unsigned char>(text[i])) == 'B') ++i;
        if (i != text.size()) return false;
    }
    if (shift > 0 && value > (~0ULL >> shift)) return false;
    size = value << shift;
    return true;
}

UINT ParseType(char letter, const std::string& word) {
    static const struct {
        const char* word;
        UINT type;
    } types[] = {{"fixed", DRIVE_FIXED},   {"ramdisk", DRIVE_RAMDISK}, {"removable", DRIVE_REMOVABLE},
                 {"remote", DRIVE_REMOTE}, {"cdrom", DRIVE_CDROM},     {"unknown", DRIVE_UNKNOWN}};
    for (const auto& t : types)
        if (_stricmp(word.c_str(), t.word) == 0) return t.type;
    Complain(letter, "Type", word);
    return DRIVE_UNKNOWN;
}

// The GetDriveTypeA calls of this process per host and letter: a drive
// described with several types ("fixed,remote") changes its type from call
// to call.
int& TypeQueries(char letter) {
    static std::map<std::string, std::array<int, 26>> queries;
    const char* root = sandbox::HostRoot();
    return queries[root != nullptr ? root : ""][static_cast<size_t>(letter - 'A')];
}

// The type of the current call from a list of types, the last repeating.
std::string CurrentType(char letter, const std::string& types) {
    int wanted = TypeQueries(letter);
    size_t start = 0;
    for (int i = 0; i < wanted; ++i) {
        size_t comma = types.find(',', start);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    size_t end = types.find(',', start);
    std::string type = types.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(0, 1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    return type;
}

// The drive of a letter (upper case), as the host has it now.
Drive LookUp(char letter) {
    Drive drive;
    const char* root = sandbox::HostRoot();
    if (root == nullptr) return drive;
    std::string directory = std::string(root) + "/drives/";
    directory += static_cast<char>(tolower(static_cast<unsigned char>(letter)));
    if (IsDirectory(directory)) drive.directory = directory;
    bool described = Described(letter);
    drive.exists = described || !drive.directory.empty();
    if (!drive.exists) return drive;
    drive.type = DRIVE_FIXED;
    if (!described) return drive;

    std::string section = SectionName(letter), value;
    if (sandbox::HostSetting(section.c_str(), "Type", value)) drive.type = ParseType(letter, CurrentType(letter, value));
    std::string total, free, available;
    bool hasTotal = sandbox::HostSetting(section.c_str(), "Total", total);
    bool hasFree = sandbox::HostSetting(section.c_str(), "Free", free);
    bool hasAvailable = sandbox::HostSetting(section.c_str(), "Available", available);
    if (hasFree && _stricmp(free.c_str(), "unreadable") == 0) {
        drive.unreadable = true;
        return drive;
    }
    if (!hasTotal && !hasFree) return drive;
    if (!hasTotal || !hasFree) {
        fprintf(stderr, "host.ini [%s]: Total and Free go together; the figures are ignored\n",
                section.c_str());
        return drive;
    }
    if (!ParseSize(total, drive.total)) {
        Complain(letter, "Total", total);
        return drive;
    }
    if (!ParseSize(free, drive.free)) {
        Complain(letter, "Free", free);
        return drive;
    }
    drive.available = drive.free;
    if (hasAvailable && !ParseSize(available, drive.available)) {
        Complain(letter, "Available", available);
        drive.available = drive.free;
    }
    drive.hasFigures = true;
    return drive;
}

// The letter of a root path "X:\" (or "X:/"), upper case; 0 when the path
// is not a drive's root.
char RootLetter(const char* path) {
    if (path == nullptr || !isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return 0;
    if ((path[2] != '\\' && path[2] != '/') || path[3] != '\0') return 0;
    return static_cast<char>(toupper(static_cast<unsigned char>(path[0])));
}

}  // namespace

DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    DWORD error = 0;
    if (sandbox::CallFails("GetLogicalDriveStringsA", error)) {
        SetLastError(error);
        return 0;
    }
    std::string strings;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!LookUp(letter).exists) continue;
        strings += letter;
        strings += ":\\";
        strings += '\0';
    }
    // The strings and the NUL that ends the list.
    DWORD needed = static_cast<DWORD>(strings.size() + 1);
    if (buffer == nullptr || size < needed) return needed;
    memcpy(buffer, strings.data(), strings.size());
    buffer[strings.size()] = '\0';
    return needed - 1;
}

UINT GetDriveTypeA(LPCSTR rootPath) {
    char letter = RootLetter(rootPath);
    if (letter == 0) return DRIVE_NO_ROOT_DIR;
    Drive drive = LookUp(letter);
    ++TypeQueries(letter);
    return drive.exists ? drive.type : DRIVE_NO_ROOT_DIR;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    DWORD error = 0;
    if (sandbox::CallFails("GetDiskFreeSpaceExA", error)) {
        SetLastError(error);
        return FALSE;
    }
    if (directoryName == nullptr || !isalpha(static_cast<unsigned char>(directoryName[0])) ||
        directoryName[1] != ':') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(directoryName[0])));
    Drive drive = LookUp(letter);
    if (!drive.exists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (drive.unreadable) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // Any directory of the drive answers for it; the root always does.
    bool isRoot = RootLetter(directoryName) != 0 || directoryName[2] == '\0';
    std::string hostPath;
    if (!isRoot && (!sandbox::HostPath(directoryName, hostPath) || !IsDirectory(hostPath))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    unsigned long long total = drive.total, free = drive.free, available = drive.available;
    if (!drive.hasFigures) {
        // Not described: the file system beneath the drive's directory.
        struct statvfs figures;
        if (drive.directory.empty() || statvfs(drive.directory.c_str(), &figures) != 0) {
            SetLastError(ERROR_NOT_READY);
            return FALSE;
        }
        total = static_cast<unsigned long long>(figures.f_blocks) * figures.f_frsize;
        free = static_cast<unsigned long long>(figures.f_bfree) * figures.f_frsize;
        available = static_cast<unsigned long long>(figures.f_bavail) * figures.f_frsize;
    }
    if (freeBytesAvailableToCaller != nullptr) freeBytesAvailableToCaller->QuadPart = available;
    if (totalNumberOfBytes != nullptr) totalNumberOfBytes->QuadPart = total;
    if (totalNumberOfFreeBytes != nullptr) totalNumberOfFreeBytes->QuadPart = free;
    return TRUE;
}
