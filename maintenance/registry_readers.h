// Hostcare's registry readers and the paths in the installation directory.
// Failures are told apart by the registry result codes below, which the
// status records report.
#pragma once

#include "common/path.h"
#include "platform/winapi.h"

// The key of the suite's log settings (LogRoot, RotSize, Generation).
#define LOG_SETTINGS_KEY "SOFTWARE\\KELDA\\SuiteBase\\Common\\Log"

// Registry result codes of the readers.
enum RegistryResult {
    REGISTRY_OK = 0,
    REGISTRY_KEY_UNREADABLE = 90,    // the key cannot be opened for another reason
    REGISTRY_KEY_MISSING = 91,       // the key does not exist
    REGISTRY_VALUE_MISSING = 92,     // the value does not exist
    REGISTRY_VALUE_UNREADABLE = 93,  // the value cannot be read (too small a buffer, ...)
};

// Reads a registry value's raw bytes into the caller's buffer (at most
// bufferSize; no terminator is added, callers clear the buffer). The type is
// not checked. Returns a RegistryResult.
int readRegistryString(HKEY root, const char* subKey, const char* valueName, char* buffer,
                       DWORD bufferSize);

// Reads a 4-byte value into value, which is changed only on success.
// Returns a RegistryResult.
int readRegistryDword(HKEY root, const char* subKey, const char* valueName, DWORD* value);

// Reads a text value as a path; a value too long for a path is refused with
// the "cannot be read" code. The path is cleared first. Returns a
// RegistryResult.
int readRegistryPath(const char* subKey, const char* valueName, Path& path);

// Reads INSTALLDIR as a path. Returns 0 or a registry result code.
int readInstallDir(Path& directory);

// Forms "<installation directory>\<name>". Returns 0 or a registry result
// code; a path that would not fit is refused with the "cannot be read" code
// rather than cut.
int installPath(const char* name, Path& path);
