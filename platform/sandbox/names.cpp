// File names as Windows treats them on NTFS: matched without regard to case,
// listed in the order of their upper-case forms, and a file whose owner may
// not write it read-only. The host's own file system is case-sensitive, so a
// path is first tried as it is spelled, and only when that fails matched
// again component by component (see MatchNameCase): a program that spells
// its names as they are on disk pays nothing for this.
#include "sandbox_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace sandbox {

namespace {

// The upper case of a UTF-16 unit as NTFS folds it for the letters of code
// page 932: ASCII, full-width Latin, Greek and Cyrillic.
char16_t Upcase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);  // full-width a-z
    if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return static_cast<char16_t>(c - 0x20);  // Greek
    if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);  // Cyrillic
    if (c == 0x0451) return 0x0401;                                          // Cyrillic io
    return c;
}

}  // namespace

std::u16string NameKey(const char* name) {
    std::u16string key;
    bool ascii = true;
    for (const char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
    if (ascii) {
        for (const char* p = name; *p; ++p) key.push_back(Upcase(static_cast<char16_t>(*p)));
        return key;
    }
    DWORD saved = GetLastError();
    int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (units > 1) {
        key.resize(static_cast<size_t>(units));
        MultiByteToWideChar(CP_ACP, 0, name, -1, key.data(), units);
        key.pop_back();  // the terminator
    } else {
        // Not code page 932: the bytes as they are, so the name still sorts.
        for (const char* p = name; *p; ++p) key.push_back(static_cast<unsigned char>(*p));
    }
    SetLastError(saved);
    for (char16_t& unit : key) unit = Upcase(unit);
    return key;
}

int NameOrder(const char* a, const char* b) {
    // ASCII names, the usual ones, compare without making their keys.
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 0x80 || cb >= 0x80) break;
        char16_t ua = Upcase(ca), ub = Upcase(cb);
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ca == 0) return 0;
    }
    std::u16string ka = NameKey(a), kb = NameKey(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

bool MatchNameCase(std::string& hostPath) {
    const char* root = HostRoot();
    if (root == nullptr) return false;
    std::string drives = std::string(root) + "/drives/";
    // <root>/drives/<letter>, then the components to match.
    if (hostPath.compare(0, drives.size(), drives) != 0 || hostPath.size() < drives.size() + 1) return false;
    size_t start = drives.size() + 1;
    std::string resolved = hostPath.substr(0, start);
    bool changed = false, missing = false;
    while (start < hostPath.size()) {
        size_t end = hostPath.find('/', start + 1);
        if (end == std::string::npos) end = hostPath.size();
        std::string component = hostPath.substr(start + 1, end - start - 1);  // after its '/'
        start = end;
        struct stat status;
        if (component.empty() || missing || lstat((resolved + "/" + component).c_str(), &status) == 0) {
            resolved += "/" + component;
            continue;
        }
        // Not there as spelled: the directory's entries with the same name in
        // another case.
        std::u16string key = NameKey(component.c_str());
        std::vector<std::string> matches;
        if (DIR* dir = opendir(resolved.c_str())) {
            while (struct dirent* entry = readdir(dir))
                if (NameKey(entry->d_name) == key) matches.push_back(entry->d_name);
            closedir(dir);
        }
        if (matches.size() > 1) {
            fprintf(stderr, "host sandbox: %s/%s names both \"%s\" and \"%s\", which differ only in case\n",
                    resolved.c_str(), component.c_str(), matches[0].c_str(), matches[1].c_str());
            return false;
        }
        if (matches.empty()) {
            // The rest stays as spelled: a file that does not exist yet is
            // made under the directories that do.
            missing = true;
            resolved += "/" + component;
        } else {
            resolved += "/" + matches[0];
            changed = true;
        }
    }
    if (changed) hostPath = resolved;
    return changed;
}


}  // namespace sandbox
