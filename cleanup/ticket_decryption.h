// Decryption of ticket files and schedule data: password-based encryption
// with MD5 key derivation and single DES in CBC mode (PBEWithMD5AndDES), with
// the parameter sets of the suite built in memory per call.
#pragma once

#include <cstdint>

// Result codes besides 0 (success) and -1 (no buffer, or a bad key type).
constexpr int32_t DECRYPT_NO_MEMORY = 0x206;
constexpr int32_t DECRYPT_BAD_PADDING = 0x20C;
constexpr int32_t DECRYPT_BAD_LENGTH = 0x20D;

// Decrypts a whole ticket file. On 0, *plain is a malloc'd buffer of
// length + 8 bytes holding the plain text and a NUL, *plainLength its length.
// On 0x206, 0x20C and 0x20D the buffer is still handed over (unusable) and
// the caller frees it; on -1 the outputs are untouched.
int32_t DecryptTicketData(const unsigned char* data, int32_t length, unsigned char** plain,
                          int32_t* plainLength);

// The same for one piece of schedule data with schedule key type 1 to 4.
int32_t DecryptScheduleData(const unsigned char* data, int32_t length, unsigned char** plain,
                            int32_t* plainLength, int32_t keyType);
