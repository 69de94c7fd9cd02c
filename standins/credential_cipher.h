// The encoding of the credentials in the suite's user information file, as
// the event log library's DecodeCredentialText undoes it and hostcare-seal
// makes it: Base64 of a check byte and the text's bytes, all scrambled with
// a key text and a number of bits. Shared by the stand-in and the tool.
#pragma once

#include <cstddef>

namespace credential_cipher {

// The check byte that leads the text's bytes.
inline unsigned char CheckByte(const unsigned char* text, size_t length) {
    unsigned sum = 0x5C ^ static_cast<unsigned>(length);
    for (size_t i = 0; i < length; ++i) sum += text[i];
    return static_cast<unsigned char>(sum);
}

// Scrambles the bytes in place; scrambling twice gives them back. The key
// text must not be empty.
inline void Scramble(unsigned char* bytes, size_t length, const char* key, size_t keyLength, int bits) {
    for (size_t i = 0; i < length; ++i)
        bytes[i] ^= static_cast<unsigned char>(static_cast<unsigned char>(key[i % keyLength]) ^
                                               (static_cast<unsigned>(bits) * (i + 1) + 0x3D));
}

}  // namespace credential_cipher
