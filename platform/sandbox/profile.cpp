// Profile (INI) files, read the way GetPrivateProfileStringA reads them:
// section and key names compared without case, the first match wins, blanks
// around names and values trimmed, one pair of enclosing quotes removed, the
// result cut to the buffer, the default used when section or key is missing.
#include "sandbox_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool SameName(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

// Copies text into the caller's buffer, cut to size - 1; returns the count.
DWORD CopyOut(const std::string& text, LPSTR result, DWORD size) {
    if (result == nullptr || size == 0) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(result, text.data(), n);
    result[n] = '\0';
    return static_cast<DWORD>(n);
}

// A list of names, each terminated, the whole list ended by a second NUL;
// when it does not fit, it is cut and still ends in two NULs (size - 2).
DWORD CopyList(const std::vector<std::string>& names, LPSTR result, DWORD size) {
    if (result == nullptr || size == 0) return 0;
    std::string all;
    for (const std::string& name : names) {
        all += name;
        all.push_back('\0');
    }
    if (all.size() + 1 <= size) {
        memcpy(result, all.data(), all.size());
        result[all.size()] = '\0';
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        result[0] = '\0';
        return 0;
    }
    memcpy(result, all.data(), size - 2);
    result[size - 2] = '\0';
    result[size - 1] = '\0';
    return size - 2;
}

// What a profile file that cannot be read gives: the default, or an empty
// list, with the error.
DWORD Unreadable(DWORD error, LPCSTR section, LPCSTR key, const std::string& fallback, LPSTR result,
                 DWORD size) {
    SetLastError(error);
    if (section == nullptr || key == nullptr) return CopyList({}, result, size);
    return CopyOut(fallback, result, size);
}

// The whole file; false with the Windows error when it cannot be read (a
// name that is not a regular file among them).
bool ReadWhole(const std::string& path, std::string& text, DWORD& error) {
    int fd = sandbox::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : sandbox::WindowsErrorFromErrno(errno);
        return false;
    }
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = sandbox::WindowsErrorFromErrno(errno);
            close(fd);
            return false;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace

namespace sandbox {

DWORD ReadProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR result, DWORD size,
                        LPCSTR fileName) {
    std::string fallback = sandbox::TrimBlanks(defaultText ? defaultText : "");
    std::string path, text;
    DWORD error = ERROR_FILE_NOT_FOUND;
    bool read = fileName != nullptr && sandbox::HostPath(fileName, path) && ReadWhole(path, text, error);
    // Not there as spelled: the name in another case.
    if (!read && error == ERROR_FILE_NOT_FOUND && !path.empty() && sandbox::MatchNameCase(path))
        read = ReadWhole(path, text, error);
    if (!read) return Unreadable(error, section, key, fallback, result, size);

    std::vector<std::string> sectionNames, keyNames;
    bool inSection = false, sectionSeen = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A NUL byte ends a line's text, as it ends any text the call gives.
        std::string line = text.substr(start, end - start);
        line = sandbox::TrimBlanks(line.substr(0, line.find('\0')));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            std::string name = sandbox::TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            sectionNames.push_back(name);
            // Only the first section of a name counts.
            inSection = !sectionSeen && section != nullptr && SameName(name, section);
            if (inSection) sectionSeen = true;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        std::string name = sandbox::TrimBlanks(eq == std::string::npos ? line : line.substr(0, eq));
        if (key == nullptr) {
            keyNames.push_back(name);
            continue;
        }
        if (eq == std::string::npos || !SameName(name, key)) continue;
        std::string value = sandbox::TrimBlanks(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return CopyOut(value, result, size);
    }
    if (section == nullptr) return CopyList(sectionNames, result, size);
    if (key == nullptr) return CopyList(keyNames, result, size);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyOut(fallback, result, size);
}

}  // namespace sandbox

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR result,
                               DWORD size, LPCSTR fileName) {
    DWORD error = 0;
    if (sandbox::CallFails("GetPrivateProfileStringA", error))
        return Unreadable(error, section, key, sandbox::TrimBlanks(defaultText ? defaultText : ""), result, size);
    return sandbox::ReadProfileString(section, key, defaultText, result, size, fileName);
}
