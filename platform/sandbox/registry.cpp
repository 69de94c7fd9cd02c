// HKEY_LOCAL_MACHINE of the sandbox: the file HKLM.reg in the host directory,
// a registry export as the registry editor writes it. On a 64-bit host the
// file is the 64-bit editor's export: SOFTWARE\WOW6432Node holds the 32-bit
// view that the programs see by default, the rest of SOFTWARE the 64-bit view. It is read afresh at
// every RegOpenKeyExA; an opened key holds a snapshot of its values, so no
// file stays open. A malformed file fails every open with ERROR_BADDB.
#include "sandbox_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace {

// The registry's own limits: a key's name (one level) holds at most 255
// characters, a value's name at most 16383, and keys nest at most 512 levels
// below the root. A file beyond them is malformed.
const size_t MAX_KEY_NAME = 255;
const size_t MAX_VALUE_NAME = 16383;
const size_t MAX_KEY_DEPTH = 512;

struct RegValue {
    std::string name;  // UTF-8, as in the file
    DWORD type = REG_NONE;
    std::string data;  // raw bytes; for quoted text: UTF-8 text without terminator
    bool quotedText = false;
};

std::string Fold(const std::string& s) {
    std::string f(s);
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return f;
}

struct RegKeyData {
    std::string name;  // UTF-8, as first written in the file
    std::vector<RegValue> values;
    std::map<std::string, size_t> valueIndex;  // folded name -> place in values
    std::map<std::string, std::unique_ptr<RegKeyData>> subKeys;  // folded name -> key

    // Sets a value; a name given again keeps its first place.
    void SetValue(RegValue value) {
        auto [it, added] = valueIndex.emplace(Fold(value.name), values.size());
        if (added) values.push_back(std::move(value));
        else values[it->second] = std::move(value);
    }
};

// HKEY_LOCAL_MACHINE: a tree of keys. A key line makes its parents too, so
// that every key can be opened from the root down.
struct Hive {
    RegKeyData root;
    bool anyKey = false;  // an empty file has no key at all, not even the root
};

// The length of a UTF-8 name in the registry's characters (UTF-16 units).
size_t NameLength(const std::string& utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The names of a key path below the root, split at backslashes; an empty
// path is the root itself. False when a name is empty.
bool SplitKeyPath(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (path.empty()) return true;
    size_t start = 0;
    for (;;) {
        size_t cut = path.find('\\', start);
        std::string name = path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (name.empty()) return false;
        names.push_back(std::move(name));
        if (cut == std::string::npos) return true;
        start = cut + 1;
    }
}

struct ParseError {
    int line;
    std::string what;
};

// The key of a key line, made with every missing parent, level by level.
RegKeyData& MakeKey(Hive& hive, const std::string& path, int lineNo) {
    std::vector<std::string> names;
    if (!SplitKeyPath(path, names)) throw ParseError{lineNo, "empty key name"};
    if (names.size() > MAX_KEY_DEPTH)
        throw ParseError{lineNo, "keys nest deeper than " + std::to_string(MAX_KEY_DEPTH) + " levels"};
    RegKeyData* key = &hive.root;
    for (std::string& name : names) {
        if (NameLength(name) > MAX_KEY_NAME)
            throw ParseError{lineNo, "a key name longer than " + std::to_string(MAX_KEY_NAME) + " characters"};
        std::unique_ptr<RegKeyData>& child = key->subKeys[Fold(name)];
        if (!child) {
            child = std::make_unique<RegKeyData>();
            child->name = std::move(name);
        }
        key = child.get();
    }
    hive.anyKey = true;
    return *key;
}

// The key at a path, with the names as the file writes them; null when
// there is none.
const RegKeyData* FindKey(const Hive& hive, const std::string& path, std::string& canonical) {
    std::vector<std::string> names;
    if (!hive.anyKey || !SplitKeyPath(path, names)) return nullptr;
    const RegKeyData* key = &hive.root;
    canonical.clear();
    for (const std::string& name : names) {
        auto it = key->subKeys.find(Fold(name));
        if (it == key->subKeys.end()) return nullptr;
        key = it->second.get();
        if (!canonical.empty()) canonical += '\\';
        canonical += key->name;
    }
    return key;
}

bool ParseQuoted(const std::string& line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c == '\\') {
            if (pos >= line.size()) return false;
            char e = line[pos++];
            if (e != '\\' && e != '"') return false;
            out.push_back(e);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

bool ParseHexBytes(const std::string& text, std::string& out) {
    out.clear();
    size_t i = 0;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        if (i + 1 >= text.size() || hex(text[i]) < 0 || hex(text[i + 1]) < 0) return false;
        out.push_back(static_cast<char>(hex(text[i]) * 16 + hex(text[i + 1])));
        i += 2;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size()) {
            if (text[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void ParseHive(const std::string& raw, Hive& hive) {
    std::string text;
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        if (!sandbox::Utf16LeToUtf8(raw.substr(2), text))
            throw ParseError{0, "not valid UTF-16LE"};
    } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = raw.substr(3);
    } else {
        text = raw;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    bool sawHeader = false;
    RegKeyData* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        int lineNo = static_cast<int>(i + 1);
        std::string line = sandbox::TrimBlanks(lines[i]);
        if (line.empty() || line[0] == ';') continue;
        if (!sawHeader) {
            if (line != "Windows Registry Editor Version 5.00" && line != "REGEDIT4")
                throw ParseError{lineNo, "the first line must be \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""};
            sawHeader = true;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') throw ParseError{lineNo, "key line without ']'"};
            std::string path = line.substr(1, line.size() - 2);
            const std::string root = "HKEY_LOCAL_MACHINE";
            if (Fold(path.substr(0, root.size())) != Fold(root) ||
                (path.size() > root.size() && path[root.size()] != '\\'))
                throw ParseError{lineNo, "only keys of HKEY_LOCAL_MACHINE are kept here"};
            current = &MakeKey(hive, path.size() > root.size() ? path.substr(root.size() + 1) : std::string(),
                               lineNo);
            continue;
        }
        if (current == nullptr) throw ParseError{lineNo, "a value before any key line"};
        RegValue value;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, value.name)) {
            throw ParseError{lineNo, "bad value name"};
        }
        if (NameLength(value.name) > MAX_VALUE_NAME)
            throw ParseError{lineNo, "a value name longer than " + std::to_string(MAX_VALUE_NAME) + " characters"};
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') throw ParseError{lineNo, "'=' expected"};
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::string rest = line.substr(pos);
        if (!rest.empty() && rest[0] == '"') {
            size_t p = 0;
            if (!ParseQuoted(rest, p, value.data) || sandbox::TrimBlanks(rest.substr(p)) != "")
                throw ParseError{lineNo, "bad quoted text"};
            value.type = REG_SZ;
            value.quotedText = true;
        } else if (Fold(rest.substr(0, 6)) == "dword:") {
            std::string digits = rest.substr(6);
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                throw ParseError{lineNo, "dword: needs up to eight hexadecimal digits"};
            DWORD v = static_cast<DWORD>(strtoul(digits.c_str(), nullptr, 16));
            value.type = REG_DWORD;
            value.data.assign(reinterpret_cast<const char*>(&v), 4);
        } else if (Fold(rest.substr(0, 3)) == "hex") {
            size_t colon = rest.find(':');
            if (colon == std::string::npos) throw ParseError{lineNo, "hex value without ':'"};
            std::string kind = rest.substr(3, colon - 3);
            if (kind.empty()) {
                value.type = REG_BINARY;
            } else if (kind.size() >= 3 && kind.size() <= 10 && kind.front() == '(' && kind.back() == ')' &&
                       kind.find_first_not_of("0123456789abcdefABCDEF", 1) == kind.size() - 1) {
                value.type = static_cast<DWORD>(strtoul(kind.c_str() + 1, nullptr, 16));
            } else {
                throw ParseError{lineNo, "bad hex value type"};
            }
            std::string bytes = rest.substr(colon + 1);
            // A long hex value continues on the next lines after a trailing
            // backslash; the value grows in place, line by line.
            for (;;) {
                while (!bytes.empty() && IsBlank(bytes.back())) bytes.pop_back();
                if (bytes.empty() || bytes.back() != '\\') break;
                bytes.pop_back();
                if (++i >= lines.size()) throw ParseError{lineNo, "continuation at end of file"};
                bytes += sandbox::TrimBlanks(lines[i]);
            }
            if (!ParseHexBytes(bytes, value.data)) throw ParseError{lineNo, "bad hex bytes"};
        } else {
            throw ParseError{lineNo, "unknown value format (deletions are not kept here)"};
        }
        current->SetValue(std::move(value));
    }
    if (!sawHeader && !text.empty() && sandbox::TrimBlanks(text) != "")
        throw ParseError{1, "no header line"};
}

// Reports a fault of HKLM.reg on standard error, once for each fault: a
// program opens many keys.
void ReportBadHive(const std::string& message) {
    static std::string reported;
    if (message == reported) return;
    fprintf(stderr, "sandbox registry: %s\n", message.c_str());
    reported = message;
}

// Loads the hive, or returns an error code: ERROR_BADDB for a file that is
// malformed, beyond the registry's limits, not a regular file or unreadable,
// or too large for the memory there is. A host without HKLM.reg has an
// empty hive.
LSTATUS LoadHive(Hive& hive) {
    const char* root = sandbox::HostRoot();
    if (root == nullptr) return ERROR_BADDB;
    std::string path = std::string(root) + "/HKLM.reg";
    int fd = sandbox::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return ERROR_SUCCESS;
        ReportBadHive(path + ": cannot be read as a file: " + strerror(errno));
        return ERROR_BADDB;
    }
    try {
        std::string raw;
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ParseError{0, std::string("cannot be read: ") + strerror(errno)};
            if (n == 0) break;
            raw.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        fd = -1;
        ParseHive(raw, hive);
    } catch (const ParseError& e) {
        if (fd >= 0) close(fd);
        ReportBadHive(path + ":" + std::to_string(e.line) + ": " + e.what);
        return ERROR_BADDB;
    } catch (const std::bad_alloc&) {
        if (fd >= 0) close(fd);
        // What was built is released by now; the report itself is small.
        ReportBadHive(path + ": not enough memory to read it");
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

// The key a 32-bit program opens on 64-bit Windows: SOFTWARE and the keys
// below it are those of SOFTWARE\WOW6432Node, unless the path names that
// node itself.
std::string ThirtyTwoBitView(const std::string& path) {
    std::vector<std::string> names;
    if (!SplitKeyPath(path, names) || names.empty() || Fold(names[0]) != "software") return path;
    if (names.size() > 1 && Fold(names[1]) == "wow6432node") return path;
    std::string redirected = names[0] + "\\WOW6432Node";
    for (size_t i = 1; i < names.size(); ++i) redirected += "\\" + names[i];
    return redirected;
}

}  // namespace

struct SandboxKey {
    std::string path;  // UTF-8 below HKEY_LOCAL_MACHINE
    std::vector<RegValue> values;
    size_t subKeyCount = 0;
};

static std::set<HKEY>& OpenKeys() {
    static std::set<HKEY> keys;
    return keys;
}

static bool IsOpen(HKEY key) { return OpenKeys().count(key) != 0; }

namespace sandbox {
// For tests: how many keys are open now (every operation must close its own).
size_t OpenRegistryKeyCount() { return OpenKeys().size(); }
}  // namespace sandbox

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    (void)options;
    DWORD injected = 0;
    if (sandbox::CallFails("RegOpenKeyExA", injected)) return static_cast<LSTATUS>(injected);
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    std::string base;
    if (key == HKEY_LOCAL_MACHINE) {
        base.clear();
    } else if (IsOpen(key)) {
        base = key->path;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    try {
        std::string sub;
        if (subKey != nullptr && !sandbox::AnsiToUtf8(subKey, sub)) return ERROR_FILE_NOT_FOUND;
        std::string path = base;
        if (!sub.empty()) path = base.empty() ? sub : base + "\\" + sub;
        // An opened key is already in its view; from the root, the view is
        // the one asked for, the 32-bit one by default.
        if (key == HKEY_LOCAL_MACHINE && sandbox::HostIs64Bit() && !(desired & KEY_WOW64_64KEY))
            path = ThirtyTwoBitView(path);
        Hive hive;
        LSTATUS rc = LoadHive(hive);
        if (rc != ERROR_SUCCESS) return rc;
        std::string canonical;
        const RegKeyData* found = FindKey(hive, path, canonical);
        if (found == nullptr) return ERROR_FILE_NOT_FOUND;
        auto opened = std::make_unique<SandboxKey>(SandboxKey{canonical, found->values, found->subKeys.size()});
        OpenKeys().insert(opened.get());
        *result = opened.release();
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
    OpenKeys().erase(key);
    delete key;
    return ERROR_SUCCESS;
}

// The bytes that the ANSI calls deliver for a value: text types converted to
// the ANSI code page with their terminator, other types unchanged.
static std::string AnsiData(const RegValue& value) {
    if (value.quotedText) {
        std::string ansi;
        if (!sandbox::Utf8ToAnsi(value.data, ansi)) ansi = value.data;
        ansi.push_back('\0');
        return ansi;
    }
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
        std::string utf8, ansi;
        if (sandbox::Utf16LeToUtf8(value.data, utf8) && sandbox::Utf8ToAnsi(utf8, ansi)) return ansi;
    }
    return value.data;
}

static const RegValue* FindValue(HKEY key, LPCSTR name) {
    std::string wanted;
    if (name != nullptr && !sandbox::AnsiToUtf8(name, wanted)) return nullptr;
    for (const RegValue& value : key->values)
        if (Fold(value.name) == Fold(wanted)) return &value;
    return nullptr;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    (void)reserved;
    DWORD injected = 0;
    if (sandbox::CallFails("RegQueryValueExA", injected)) return static_cast<LSTATUS>(injected);
    if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    const RegValue* value = FindValue(key, valueName);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    std::string bytes = AnsiData(*value);
    if (type) *type = value->type;
    if (dataSize == nullptr) return ERROR_SUCCESS;
    DWORD available = *dataSize;
    *dataSize = static_cast<DWORD>(bytes.size());
    if (data == nullptr) return ERROR_SUCCESS;
    if (available < bytes.size()) return ERROR_MORE_DATA;
    memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                         LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
    (void)reserved;
    DWORD injected = 0;
    if (sandbox::CallFails("RegQueryInfoKeyA", injected)) return static_cast<LSTATUS>(injected);
    if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
    if (className && classSize && *classSize > 0) className[0] = '\0';
    if (classSize) *classSize = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(key->subKeyCount);
    if (maxSubKeyLen) *maxSubKeyLen = 0;
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = static_cast<DWORD>(key->values.size());
    DWORD longestName = 0, longestData = 0;
    for (const RegValue& value : key->values) {
        std::string name;
        if (!sandbox::Utf8ToAnsi(value.name, name)) name = value.name;
        if (name.size() > longestName) longestName = static_cast<DWORD>(name.size());
        if (AnsiData(value).size() > longestData) longestData = static_cast<DWORD>(AnsiData(value).size());
    }
    if (maxValueNameLen) *maxValueNameLen = longestName;
    if (maxValueLen) *maxValueLen = longestData;
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    (void)reserved;
    DWORD injected = 0;
    if (sandbox::CallFails("RegEnumValueA", injected)) return static_cast<LSTATUS>(injected);
    if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
    if (valueName == nullptr || valueNameSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& value = key->values[index];
    std::string name;
    if (!sandbox::Utf8ToAnsi(value.name, name)) name = value.name;
    // The size counts characters and must leave room for the terminator.
    if (*valueNameSize <= name.size()) return ERROR_MORE_DATA;
    memcpy(valueName, name.c_str(), name.size() + 1);
    *valueNameSize = static_cast<DWORD>(name.size());
    if (type) *type = value.type;
    if (dataSize) {
        std::string bytes = AnsiData(value);
        DWORD available = *dataSize;
        *dataSize = static_cast<DWORD>(bytes.size());
        if (data != nullptr) {
            if (available < bytes.size()) return ERROR_MORE_DATA;
            memcpy(data, bytes.data(), bytes.size());
        }
    }
    return ERROR_SUCCESS;
}
