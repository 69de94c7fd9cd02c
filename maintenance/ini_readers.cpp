/*
 * Reads Hostcare.ini values through the Windows profile API, as text into a caller's buffer or as
 * integers held to the 32-bit range. Both readers take the file from the installation directory,
 * unless readIniString is given a path.
 */
#include "ini_readers.h"

#include "registry_readers.h"

namespace {

// Values are read into a buffer of a path's size.
const size_t INI_BUFFER_SIZE = MAX_PATH;

}  // namespace

int readIniString(const char* path, const char* section, const char* key, char* destination,
                  size_t destinationSize) {
    Path settingsPath;
    if (path == nullptr) {
        int rc = installPath("Hostcare.ini", settingsPath);
        if (rc != 0) return rc;
        path = settingsPath.Text();
    }
    char value[INI_BUFFER_SIZE] = "";
    DWORD read = GetPrivateProfileStringA(section, key, "", value, sizeof value, path);
    // The destination keeps its old contents when the value is empty or does not fit with its NUL.
    if (read > 0 && read < destinationSize) memcpy(destination, value, read + 1);
    return static_cast<int>(read);
}

int readIniInt(const char* section, const char* key, int32_t& out) {
    Path settingsPath;
    int rc = installPath("Hostcare.ini", settingsPath);
    if (rc != 0) return rc;
    char value[INI_BUFFER_SIZE] = "";
    // A missing key reads as the default "0", so -1 comes only from a key with an empty value.
    DWORD read = GetPrivateProfileStringA(section, key, "0", value, sizeof value, settingsPath.Text());
    out = parseIniInteger(value);
    return read > 0 ? 0 : -1;
}

int32_t parseIniInteger(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at INT32_MAX + 1 lets "-2147483648" reach INT32_MIN, while "99999999999" ends at
        // 2147483647 after the cap below.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}
