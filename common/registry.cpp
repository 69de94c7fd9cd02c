/*
 * Reads one registry value through an OwnedKey that closes the key on every return, and records
 * which of the two calls failed. The path reader builds on it and checks that the text ends inside
 * its buffer before copying it into a Path.
 */
#include "common/registry.h"

#include "common/owned_handles.h"

LSTATUS ReadRegistryValue(HKEY root, const char* subKey, const char* valueName, void* data, DWORD& size,
                          RegistryStep& failedStep) {
    OwnedKey key;
    LSTATUS status = RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, key.Receive());
    if (status != ERROR_SUCCESS) {
        failedStep = RegistryStep::OpenKey;
        return status;
    }
    status = RegQueryValueExA(key.Get(), valueName, nullptr, nullptr, static_cast<LPBYTE>(data), &size);
    if (status != ERROR_SUCCESS) failedStep = RegistryStep::QueryValue;
    return status;
}

LSTATUS ReadRegistryPath(const char* subKey, const char* valueName, Path& path, RegistryStep& failedStep) {
    // Zeroed so that a shorter value stored without its own NUL still reads as terminated.
    char text[MAX_PATH] = {};
    DWORD size = sizeof text;
    LSTATUS status = ReadRegistryValue(HKEY_LOCAL_MACHINE, subKey, valueName, text, size, failedStep);
    if (status != ERROR_SUCCESS) return status;
    // A value that fills the whole buffer without its NUL has no end within it.
    Path read;
    if (memchr(text, '\0', sizeof text) == nullptr || !read.Append(text)) {
        failedStep = RegistryStep::QueryValue;
        return ERROR_MORE_DATA;
    }
    path = read;
    return ERROR_SUCCESS;
}

LSTATUS ReadInstallDirectory(Path& directory, RegistryStep& failedStep) {
    return ReadRegistryPath(SUITE_BASE_KEY, "INSTALLDIR", directory, failedStep);
}
