// Hostcare's readers of INI files: Hostcare.ini in the installation
// directory, or a file the caller names.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads a string of an INI file (Hostcare.ini in the installation directory
// when path is null), default "", and copies it into destination only when
// at least one character was read and it fits destinationSize with its NUL.
// Returns the number of characters read (so a value too long for the
// destination shows as a count of destinationSize or more), or a registry
// result code when the installation directory cannot be read.
int readIniString(const char* path, const char* section, const char* key, char* destination,
                  size_t destinationSize);

// Reads an integer of Hostcare.ini, default "0", as a signed decimal number.
// Returns 0 when at least one character was read, -1 for an empty value, or
// a registry result code when the installation directory cannot be read.
int readIniInt(const char* section, const char* key, int32_t& out);

// The signed decimal conversion of readIniInt: leading blanks, optional
// sign, digits up to the first other character; no digits gives 0; values
// beyond the 32-bit range stop at its ends.
int32_t parseIniInteger(const char* text);
