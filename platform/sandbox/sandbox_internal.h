// Shared pieces of the host sandbox implementation; not for program code.
#pragma once

#include "sandbox_api.h"

// The implementation itself calls the C library directly.
#undef fopen
#undef time
#undef localtime

#include <string>

namespace sandbox {

// The host directory named by HOSTCARE_SANDBOX, or null when it is not set.
const char* HostRoot();

// Maps a Windows path ("C:\Suite\x", forward slashes accepted, drive letter
// in either case) to the file under <host>/drives/<letter>/. "." and ".." are
// resolved within the drive, never above its root. A path without a drive
// letter is taken as a native relative path, separators turned to '/'.
// Returns false when the path cannot be mapped (no host, empty path, UNC).
bool HostPath(const char* windowsPath, std::string& hostPath);

// Conversions between the ANSI code page (932) and UTF-8 / UTF-16LE.
// Return false when the input holds a sequence that does not convert.
bool AnsiToUtf8(const std::string& ansi, std::string& utf8);
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi);
bool Utf16LeToUtf8(const std::string& utf16, std::string& utf8);

// Maps errno after a failed file call to the Windows error code.
DWORD WindowsErrorFromErrno(int error);

}  // namespace sandbox
