// Stand-in for the text utilities of the suite's event log library: the
// splitting of a schedule record into fields and the decoding of a field's
// Base64 text into bytes.
#include "contracts/text_utilities.h"
#include "standins/credential_text_standin.h"

namespace {

// Reported by DecodeTextToBytes (its count is then 0).
constexpr int DECODE_NOT_BASE64 = 13;  // ERROR_INVALID_DATA
constexpr int DECODE_NO_MEMORY = 8;    // ERROR_NOT_ENOUGH_MEMORY
constexpr int DECODE_BAD_ARGUMENT = 87;  // ERROR_INVALID_PARAMETER

// The value of a Base64 digit, or -1.
int DigitValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Fields are split in place: each field's text is moved to the front of its
// own stretch of the line (a doubled quote becomes one) and terminated there,
// so the fields live exactly as long as the line.
extern "C" int SUITE_CALL SplitFields(char* line, int maxFields, char** fields) {
    if (line == nullptr || fields == nullptr || maxFields <= 0) return 0;

    // The line end belongs to no field.
    char* end = line + strlen(line);
    if (end > line && end[-1] == '\n') {
        --end;
        if (end > line && end[-1] == '\r') --end;
    }
    *end = '\0';
    if (end == line) return 0;

    int count = 0;
    char* read = line;
    while (count < maxFields) {
        char* write = read;
        fields[count++] = write;
        if (*read == '"') {
            // Quoted: commas are text, a doubled quote stands for one, and
            // the field runs to its closing quote (or the end of the line).
            ++read;
            while (*read != '\0') {
                if (*read == '"') {
                    if (read[1] != '"') {
                        ++read;
                        break;
                    }
                    ++read;
                }
                *write++ = *read++;
            }
        }
        // Unquoted text, or text after a closing quote, runs to the next comma.
        while (*read != '\0' && *read != ',') *write++ = *read++;
        bool more = *read == ',';
        *write = '\0';
        if (!more) break;
        ++read;
    }
    return count;
}

// Standard Base64 (RFC 4648): digits in groups of four, the last group
// padded with "=" to its full length; nothing else is accepted.
extern "C" int SUITE_CALL DecodeTextToBytes(int length, const char* text, int* byteCount, unsigned char** bytes) {
    if (byteCount == nullptr || bytes == nullptr) return DECODE_BAD_ARGUMENT;
    *byteCount = 0;
    *bytes = nullptr;
    if (text == nullptr || length < 0) return DECODE_BAD_ARGUMENT;
    if (length == 0 || length % 4 != 0) return DECODE_NOT_BASE64;

    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    int padding = 0;
    if (in[length - 1] == '=') padding = in[length - 2] == '=' ? 2 : 1;
    int size = length / 4 * 3 - padding;

    unsigned char* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
    if (out == nullptr) return DECODE_NO_MEMORY;
    int written = 0;
    for (int i = 0; i < length; i += 4) {
        bool last = i + 4 == length;
        int digits = last ? 4 - padding : 4;
        unsigned value = 0;
        for (int j = 0; j < 4; ++j) {
            int digit = j < digits ? DigitValue(in[i + j]) : 0;
            if (digit < 0) {
                free(out);
                return DECODE_NOT_BASE64;
            }
            value = value << 6 | static_cast<unsigned>(digit);
        }
        out[written++] = static_cast<unsigned char>(value >> 16);
        if (digits > 2) out[written++] = static_cast<unsigned char>(value >> 8);
        if (digits > 3) out[written++] = static_cast<unsigned char>(value);
    }
    *bytes = out;
    *byteCount = size;
    return 0;
}

// Releases what DecodeTextToBytes (or DecodeCredentialText) allocated: both
// allocate with malloc.
extern "C" void SUITE_CALL FreeDecodedBuffer(void* buffer) {
    ForgetCredentialText(buffer);
    free(buffer);
}
