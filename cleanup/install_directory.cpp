/*
 * Reads a directory text from a value under HKEY_LOCAL_MACHINE in two queries: the first only
 * measures the value, the second fills a zeroed buffer one byte longer than measured.
 */
#include "install_directory.h"

LSTATUS ReadInstallDirectory(const char* subKey, const char* sizeName, const char* readName, char** directory) {
    HKEY key;
    LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD size = 0;
    rc = RegQueryValueExA(key, sizeName, nullptr, nullptr, nullptr, &size);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(key);
        return rc;
    }
    // A size of 20 gives 21 zeroed bytes, so the text ends with a NUL even when the stored value
    // has none.
    char* text = static_cast<char*>(calloc(static_cast<size_t>(size) + 1, 1));
    if (text == nullptr) {
        RegCloseKey(key);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    RegQueryValueExA(key, readName, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    *directory = text;
    return ERROR_SUCCESS;
}
