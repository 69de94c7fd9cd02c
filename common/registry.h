// Reading the suite's settings from HKEY_LOCAL_MACHINE, and the one reader
// of its installation directory that both programs and the stand-ins use.
#pragma once

#include "common/path.h"
#include "platform/winapi.h"

// The registry key of the suite's base installation.
#define SUITE_BASE_KEY "SOFTWARE\\KELDA\\SuiteBase"

// Which call of a registry read failed: callers that report a failure tell
// a key that cannot be opened from a value that cannot be read.
enum class RegistryStep { OpenKey, QueryValue };

// Reads a value of a key of root (opened with KEY_QUERY_VALUE and closed
// before the return) into at most size bytes of data; size receives the
// bytes read. The value's type is not checked. Returns the Windows result;
// on failure failedStep says which call failed.
LSTATUS ReadRegistryValue(HKEY root, const char* subKey, const char* valueName, void* data, DWORD& size,
                          RegistryStep& failedStep);

// Reads a text value as a path. A value that does not fit a path with its
// NUL fails at QueryValue with ERROR_MORE_DATA; path is changed only on
// success.
LSTATUS ReadRegistryPath(const char* subKey, const char* valueName, Path& path, RegistryStep& failedStep);

// The suite's installation directory, "INSTALLDIR" of SUITE_BASE_KEY.
LSTATUS ReadInstallDirectory(Path& directory, RegistryStep& failedStep);
