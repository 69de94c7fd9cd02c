// The installation directories that Expirex finds in the registry.
#pragma once

#include "platform/winapi.h"

// Opens the HKEY_LOCAL_MACHINE key with KEY_QUERY_VALUE, asks the size of
// sizeName and reads readName (the same value: names are compared without
// case) into size + 1 zeroed bytes; the read's own result is not examined.
// Returns 0 with *directory a calloc'd text that the caller frees, the
// Windows error code of the open or the size query, or
// ERROR_NOT_ENOUGH_MEMORY. The key is closed on every path.
LSTATUS ReadInstallDirectory(const char* subKey, const char* sizeName, const char* readName, char** directory);
