// Profile (INI) files, read the way GetPrivateProfileStringA reads them:
// section and key names compared without case, the first match wins, blanks
// around names and values trimmed, one pair of enclosing quotes removed, the
// result cut to the buffer, the default used when section or key is missing.
#include "sandbox_internal.h"

#include <string>
#include <vector>

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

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

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR result,
                               DWORD size, LPCSTR fileName) {
    std::string fallback = Trim(defaultText ? defaultText : "");
    std::string path;
    FILE* f = nullptr;
    if (fileName != nullptr && sandbox::HostPath(fileName, path)) {
        f = ::fopen(path.c_str(), "rb");
        if (f == nullptr && sandbox::MatchNameCase(path)) f = ::fopen(path.c_str(), "rb");
    }
    if (f == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        if (section == nullptr || key == nullptr) return CopyList({}, result, size);
        return CopyOut(fallback, result, size);
    }
    std::string text;
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);

    std::vector<std::string> sectionNames, keyNames;
    bool inSection = false, sectionSeen = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            sectionNames.push_back(name);
            // Only the first section of a name counts.
            inSection = !sectionSeen && section != nullptr && SameName(name, section);
            if (inSection) sectionSeen = true;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        std::string name = Trim(eq == std::string::npos ? line : line.substr(0, eq));
        if (key == nullptr) {
            keyNames.push_back(name);
            continue;
        }
        if (eq == std::string::npos || !SameName(name, key)) continue;
        std::string value = Trim(line.substr(eq + 1));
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
