// Stand-in for the event log library's credential decoding (ordinal 71):
// the stored text is the Base64 of a check byte and the credential's bytes,
// scrambled with the caller's key text and number of bits (see
// credential_cipher.h and docs/standins.md).
#include "contracts/text_utilities.h"
#include "standins/credential_cipher.h"
#include "standins/credential_text_standin.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

constexpr int CREDENTIAL_NOT_DECODED = 13;  // ERROR_INVALID_DATA
constexpr int CREDENTIAL_NO_MEMORY = 8;     // ERROR_NOT_ENOUGH_MEMORY
constexpr int CREDENTIAL_BAD_ARGUMENT = 87; // ERROR_INVALID_PARAMETER

// The decoded texts handed out and not yet released.
std::set<void*>& handedOut() {
    static std::set<void*> texts;
    return texts;
}

}  // namespace

extern "C" int SUITE_CALL DecodeCredentialText(const char* stored, const char* fixedText, int bits, char** decoded) {
    if (decoded == nullptr) return CREDENTIAL_BAD_ARGUMENT;
    *decoded = nullptr;
    if (stored == nullptr || fixedText == nullptr || *fixedText == '\0' || bits <= 0)
        return CREDENTIAL_BAD_ARGUMENT;
    int count = 0;
    unsigned char* bytes = nullptr;
    if (DecodeTextToBytes(static_cast<int>(strlen(stored)), stored, &count, &bytes) != 0 || count < 1) {
        FreeDecodedBuffer(bytes);
        return CREDENTIAL_NOT_DECODED;
    }
    size_t length = static_cast<size_t>(count);
    credential_cipher::Scramble(bytes, length, fixedText, strlen(fixedText), bits);
    const unsigned char* text = bytes + 1;
    size_t textLength = length - 1;
    if (bytes[0] != credential_cipher::CheckByte(text, textLength) || memchr(text, '\0', textLength) != nullptr) {
        memset(bytes, 0, length);
        FreeDecodedBuffer(bytes);
        return CREDENTIAL_NOT_DECODED;
    }
    // FreeDecodedBuffer releases it, as it releases every buffer of the library.
    char* result = static_cast<char*>(malloc(textLength + 1));
    if (result != nullptr) {
        memcpy(result, text, textLength);
        result[textLength] = '\0';
        handedOut().insert(result);
    }
    memset(bytes, 0, length);
    FreeDecodedBuffer(bytes);
    if (result == nullptr) return CREDENTIAL_NO_MEMORY;
    *decoded = result;
    return 0;
}

void ForgetCredentialText(void* buffer) { handedOut().erase(buffer); }

extern "C" int32_t CredentialTextStandInOutstanding(void) { return static_cast<int32_t>(handedOut().size()); }
