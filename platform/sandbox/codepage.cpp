// The sandbox's ANSI code page is 932 (Shift-JIS), as on the suite's servers.
// Conversions go through iconv; "CP932" is Microsoft's variant of Shift-JIS.
#include "sandbox_internal.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vector>

namespace sandbox {

// A conversion descriptor per pair of code sets, opened once per thread: the
// reader converts every text of every ticket.
static iconv_t Descriptor(const char* to, const char* from) {
    struct Entry {
        const char* to;
        const char* from;
        iconv_t cd;
    };
    struct Descriptors : std::vector<Entry> {
        ~Descriptors() {
            for (const Entry& e : *this) iconv_close(e.cd);
        }
    };
    static thread_local Descriptors descriptors;
    for (const Entry& e : descriptors)
        if (strcmp(e.to, to) == 0 && strcmp(e.from, from) == 0) {
            iconv(e.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            return e.cd;
        }
    iconv_t cd = iconv_open(to, from);
    if (cd != (iconv_t)-1) descriptors.push_back({to, from, cd});
    return cd;
}

static bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    iconv_t cd = Descriptor(to, from);
    if (cd == (iconv_t)-1) return false;
    std::string buffer(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc == (size_t)-1 || inLeft != 0) return false;
    out.assign(buffer.data(), buffer.size() - outLeft);
    return true;
}

bool AnsiToUtf8(const std::string& ansi, std::string& utf8) { return Convert("UTF-8", "CP932", ansi, utf8); }
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) { return Convert("CP932", "UTF-8", utf8, ansi); }
bool Utf16LeToUtf8(const std::string& utf16, std::string& utf8) {
    return Convert("UTF-8", "UTF-16LE", utf16, utf8);
}

}  // namespace sandbox

// Narrows the units below U+0080 at the start of [wide, end) into text, as
// many as come before the first other unit; returns where that unit is (or
// end), text advanced alike. Eight units at a time where the processor
// allows it.
static const WCHAR* NarrowAscii(const WCHAR* wide, const WCHAR* end, char*& text) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; end - wide >= 8; wide += 8, text += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), zero)) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(text), _mm_packus_epi16(units, units));
    }
#endif
    for (; wide < end && *wide < 0x80; ++wide) *text++ = static_cast<char>(*wide);
    return wide;
}

static bool IsAnsi(UINT codePage) { return codePage == CP_ACP || codePage == 932; }

BOOL IsDBCSLeadByte(BYTE byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte) {
    if (codePage != CP_ACP && codePage != 932) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return IsDBCSLeadByte(byte);
}

// Both conversions follow the Windows contract: a length of -1 means "up to
// and including the terminator"; an output length of 0 asks for the size.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textLength, LPWSTR wide,
                        int wideLength) {
    (void)flags;
    if (sandbox::FailsWithLastError("MultiByteToWideChar")) return 0;
    if (text == nullptr || wideLength < 0 || (wideLength > 0 && wide == nullptr) ||
        !(IsAnsi(codePage) || codePage == CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = textLength < 0 ? strlen(text) + 1 : static_cast<size_t>(textLength);
    std::string in(text, n), out;
    if (!sandbox::Convert("UTF-16LE", IsAnsi(codePage) ? "CP932" : "UTF-8", in, out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    int units = static_cast<int>(out.size() / 2);
    if (wideLength == 0) return units;
    if (units > wideLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(wide, out.data(), out.size());
    return units;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR text,
                        int textLength, LPCSTR defaultChar, BOOL* usedDefault) {
    (void)flags;
    (void)defaultChar;
    if (sandbox::FailsWithLastError("WideCharToMultiByte")) return 0;
    if (usedDefault) *usedDefault = FALSE;
    if (wide == nullptr || textLength < 0 || (textLength > 0 && text == nullptr) ||
        !(IsAnsi(codePage) || codePage == CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Code page 932 and UTF-8 give each unit from U+0000 to U+007F as the
    // byte of the same value: a text of those alone is copied unit by unit,
    // straight into an output with room for it.
    size_t n = 0;
    bool ascii = true;
    if (wideLength < 0) {
        for (; wide[n] != 0; ++n) ascii = ascii && wide[n] < 0x80;
        ++n;
    } else {
        n = static_cast<size_t>(wideLength);
        if (n <= static_cast<size_t>(textLength)) {
            char* out = text;
            if (NarrowAscii(wide, wide + n, out) == wide + n) return static_cast<int>(n);
            ascii = false;
        } else {
            for (size_t i = 0; i < n && ascii; ++i) ascii = wide[i] < 0x80;
        }
    }
    if (ascii) {
        if (textLength == 0) return static_cast<int>(n);
        if (n > static_cast<size_t>(textLength)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(wide[i]);
        return static_cast<int>(n);
    }
    std::string in(reinterpret_cast<const char*>(wide), n * 2), out;
    if (!sandbox::Convert(IsAnsi(codePage) ? "CP932" : "UTF-8", "UTF-16LE", in, out)) {
        // Windows puts a default character where the code page has none; the
        // sandbox does the same with '?', the code page's default.
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            std::string one(reinterpret_cast<const char*>(wide + i), 2), conv;
            if (sandbox::Convert(IsAnsi(codePage) ? "CP932" : "UTF-8", "UTF-16LE", one, conv)) {
                out += conv;
            } else {
                out += '?';
                if (usedDefault) *usedDefault = TRUE;
            }
        }
    }
    int bytes = static_cast<int>(out.size());
    if (textLength == 0) return bytes;
    if (bytes > textLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(text, out.data(), out.size());
    return bytes;
}
