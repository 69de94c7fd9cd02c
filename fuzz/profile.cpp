// The profile file reader (GetPrivateProfileStringA): the bytes of an INI
// file, read as the programs read their settings, and as lists of sections
// and keys. Whatever the file holds, a result fits the buffer, ends in its
// terminator (a list in two) and its count tells its length.
#include "fuzz/fuzz_host.h"
#include "platform/winapi.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

// The names of a list result: texts ended by NULs, the list by a second.
std::vector<std::string> Names(const char* list, DWORD count) {
    std::vector<std::string> names;
    for (DWORD at = 0; at < count;) {
        std::string name = list + at;
        at += static_cast<DWORD>(name.size()) + 1;
        names.push_back(name);
    }
    return names;
}

void ReadString(const char* section, const char* key, DWORD size) {
    std::vector<char> buffer(size + 1, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, " fallback ", buffer.data(), size, "C:\\fuzz.ini");
    if (size == 0) {
        Check(n == 0 && buffer[0] == '\x7f');
        return;
    }
    Check(buffer[size] == '\x7f');  // nothing past the buffer
    if (section == nullptr || key == nullptr) {
        // Two NULs end the list: after its last name, or after the part of
        // it that fits (size - 2 bytes).
        Check(n <= size - 1 && buffer[n] == '\0');
        Check(n == 0 || buffer[n - 1] == '\0' || (n == size - 2 && buffer[n + 1] == '\0'));
    } else {
        Check(n <= size - 1 && buffer[n] == '\0' && strlen(buffer.data()) == n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost();
    WriteHostFile("drives/c/fuzz.ini", data, size);
    for (DWORD bufferSize : {0u, 1u, 2u, 3u, 16u}) ReadString(nullptr, nullptr, bufferSize);

    std::vector<char> sections(size + 64);
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", sections.data(), static_cast<DWORD>(sections.size()),
                                       "C:\\fuzz.ini");
    std::vector<std::string> sectionNames = Names(sections.data(), n);
    if (sectionNames.size() > 8) sectionNames.resize(8);
    for (const std::string& section : sectionNames) {
        std::vector<char> keys(size + 64);
        DWORD k = GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), static_cast<DWORD>(keys.size()),
                                           "C:\\fuzz.ini");
        std::vector<std::string> keyNames = Names(keys.data(), k);
        if (keyNames.size() > 8) keyNames.resize(8);
        for (const std::string& key : keyNames)
            for (DWORD bufferSize : {1u, 2u, 5u, 260u}) ReadString(section.c_str(), key.c_str(), bufferSize);
    }
    for (const char* key : {"KeepingLimit", "TOMCAT", "SLEEP"}) ReadString("TICKET_CLEANUP", key, 16);
    return 0;
}
