// The sandbox registry: the bytes of HKLM.reg, then the calls the programs
// make on it. What one call says of a key must agree with the others: the
// number of values with the enumeration, the longest name and data with each
// value, the data with a plain query.
#include "fuzz/fuzz_host.h"
#include "platform/winapi.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

void ExamineKey(HKEY key, int depth);

void ExamineValues(HKEY key) {
    DWORD subKeys = 0, values = 0, longestName = 0, longestData = 0;
    Check(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &longestName,
                           &longestData, nullptr, nullptr) == ERROR_SUCCESS);
    DWORD index = 0;
    for (;; ++index) {
        char name[16384 * 2 + 2];
        DWORD nameSize = sizeof name;
        DWORD type = 0, dataSize = 0;
        LSTATUS rc = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        Check(rc == ERROR_SUCCESS);
        Check(nameSize <= longestName && dataSize <= longestData && name[nameSize] == '\0');
        std::vector<BYTE> data(dataSize + 1, 0xAA);
        DWORD querySize = dataSize;
        DWORD queryType = 0;
        // A name with a NUL in it, or one that a code page conversion
        // changes, may find another value first; the sizes still agree then.
        rc = RegQueryValueExA(key, name, nullptr, &queryType, data.data(), &querySize);
        Check(rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA || rc == ERROR_FILE_NOT_FOUND);
        if (rc == ERROR_SUCCESS) Check(querySize <= longestData && data[querySize] == 0xAA);
        if (dataSize > 0) {
            DWORD small = dataSize - 1;
            std::vector<BYTE> cut(small + 1);
            rc = RegQueryValueExA(key, name, nullptr, nullptr, cut.data(), &small);
            Check(rc != ERROR_SUCCESS || small <= dataSize - 1);
        }
    }
    Check(index == values);
}

void ExamineKey(HKEY key, int depth) {
    ExamineValues(key);
    if (depth >= 3) return;
    for (const char* sub : {"SOFTWARE", "KELDA", "SuiteBase", "Common", "Log", "OakCommon2", "k", "K\\k", ""}) {
        HKEY child = nullptr;
        if (RegOpenKeyExA(key, sub, 0, KEY_QUERY_VALUE, &child) != ERROR_SUCCESS) continue;
        ExamineKey(child, depth + 1);
        Check(RegCloseKey(child) == ERROR_SUCCESS);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost();
    WriteHostFile("HKLM.reg", data, size);
    for (const char* path : {"", "SOFTWARE\\KELDA\\SuiteBase", "SOFTWARE\\KELDA\\SuiteBase\\Common\\Log"}) {
        HKEY key = nullptr;
        LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key);
        Check(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_BADDB);
        if (rc != ERROR_SUCCESS) continue;
        ExamineKey(key, 0);
        Check(RegCloseKey(key) == ERROR_SUCCESS);
    }
    return 0;
}
