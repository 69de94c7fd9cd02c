// The parser stand-in in the sandbox: expat reads the document and hands its
// UTF-8 texts over, which are passed on as UTF-16.
#include "sax_parser_driver.h"

#include <expat.h>

#include <sys/random.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace {

using qxml::SaxDriver;
using qxml::WideBuffer;
using qxml::WideText;

// Widens ASCII bytes one by one; see WidenAscii.
const unsigned char* WidenAsciiUnits(const unsigned char* p, const unsigned char* end, WCHAR*& w) {
    while (p < end && *p < 0x80) *w++ = *p++;
    return p;
}

// Widens the ASCII bytes at the start of [p, end) into w, as many as come
// before the first other byte; returns where that byte is (or end), w
// advanced alike. Eight and then four bytes at a time where the processor
// allows it.
const unsigned char* WidenAscii(const unsigned char* p, const unsigned char* end, WCHAR*& w) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 8; p += 8, w += 8) {
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        if ((_mm_movemask_epi8(bytes) & 0xFF) != 0) return WidenAsciiUnits(p, end, w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
    }
    if (end - p >= 4) {
        int32_t four;
        memcpy(&four, p, sizeof four);
        __m128i bytes = _mm_cvtsi32_si128(four);
        if ((_mm_movemask_epi8(bytes) & 0xF) == 0) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
            p += 4;
            w += 4;
        }
    }
#endif
    return WidenAsciiUnits(p, end, w);
}

// Writes UTF-8 text, as expat delivers it (always well-formed), as UTF-16
// from w on; returns the end of what was written. A UTF-8 text never has
// more UTF-16 units than bytes, so room for length units is enough. ASCII,
// most of a ticket's text, is widened as it is up to the first other byte.
WCHAR* WriteUtf16(const char* text, size_t length, WCHAR* w) {
    const unsigned char* end = reinterpret_cast<const unsigned char*>(text) + length;
    const unsigned char* p = WidenAscii(reinterpret_cast<const unsigned char*>(text), end, w);
    while (p < end) {
        uint32_t c = *p++;
        if (c < 0x80) {
            *w++ = static_cast<WCHAR>(c);
            continue;
        }
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more > 0 && p < end; --more) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            *w++ = static_cast<WCHAR>(0xD800 + (c >> 10));
            *w++ = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
        } else {
            *w++ = static_cast<WCHAR>(c);
        }
    }
    return w;
}

void AppendUtf16(const char* text, size_t length, WideBuffer& out) {
    out.Grow(WriteUtf16(text, length, out.Room(length)));
}

WideText Utf16(const char* text) {
    WideBuffer out;
    if (text != nullptr) AppendUtf16(text, strlen(text), out);
    return WideText(out.Text());
}

// Replaces out with the text in UTF-16, keeping out's storage.
const WCHAR* AssignUtf16(const char* text, WideBuffer& out) {
    out.Clear();
    AppendUtf16(text, strlen(text), out);
    return out.Text();
}

// expat draws a hash salt from the system for every parser; one salt, drawn
// once per process, serves every parse of the run as well. 0 leaves it to
// expat.
unsigned long HashSalt() {
    static const unsigned long salt = [] {
        unsigned long drawn = 0;
        if (getrandom(&drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn)) drawn = 0;
        return drawn;
    }();
    return salt;
}

// One parse: its expat parser, the driver and the storage of the texts
// handed on. One per thread is kept once its parse is done and reset for the
// next document rather than created and freed for each: the parser's tag and
// string pools and the texts' buffers serve every ticket of a run. A parse
// that finds it taken (a parse inside a notification) uses one of its own.
struct ExpatParse {
    explicit ExpatParse(XML_Parser p) : parser(p), driver(nullptr) {}
    ~ExpatParse() { XML_ParserFree(parser); }
    ExpatParse(const ExpatParse&) = delete;
    ExpatParse& operator=(const ExpatParse&) = delete;

    XML_Parser parser;
    SaxDriver driver;
    bool refusedDtd = false;
    // Reused from element to element and parse to parse, so that their
    // storage is too.
    WideBuffer name;
    WideBuffer attributeTexts;  // the names and values, one after another, each NUL-terminated
    std::vector<size_t> attributeLengths;  // in UTF-8 bytes
    std::vector<const WCHAR*> attributes;
    // The names of the first open elements as expat gives them and in
    // UTF-16, by depth. expat ends an element with the very name it started
    // it with, so the end takes the start's conversion.
    static constexpr size_t keptDepths = 8;
    size_t depth = 0;
    const XML_Char* openNames[keptDepths] = {};
    WideBuffer openTexts[keptDepths];
    // An exception must not unwind through expat: it is held, the parse
    // stopped, and it is raised again once expat has returned.
    std::exception_ptr exception;

    void Stop() { XML_StopParser(parser, XML_FALSE); }

    template <typename Step>
    void Guard(Step step) {
        try {
            if (!step()) Stop();
        } catch (...) {
            if (!exception) exception = std::current_exception();
            Stop();
        }
    }
};

thread_local std::unique_ptr<ExpatParse> spareParse;

// A parse ready for a document in this encoding that reports to callback,
// or null when no parser could be had.
std::unique_ptr<ExpatParse> TakeParse(const char* encoding, QXML_SaxCallback* callback) {
    std::unique_ptr<ExpatParse> parse = std::move(spareParse);
    if (parse != nullptr && !XML_ParserReset(parse->parser, encoding)) parse.reset();
    if (parse == nullptr) {
        XML_Parser parser = XML_ParserCreate(encoding);
        if (parser == nullptr) return nullptr;
        parse.reset(new (std::nothrow) ExpatParse(parser));
        if (parse == nullptr) {
            XML_ParserFree(parser);
            return nullptr;
        }
    }
    parse->driver.Restart(callback);
    parse->refusedDtd = false;
    parse->depth = 0;
    parse->exception = nullptr;
    return parse;
}

void GiveBackParse(std::unique_ptr<ExpatParse> parse) {
    if (spareParse == nullptr) spareParse = std::move(parse);
}

ExpatParse& ParseOf(void* userData) { return *static_cast<ExpatParse*>(userData); }

void OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    ExpatParse& parse = ParseOf(userData);
    parse.Guard([&] {
        // Names and values go one after another into one text, in room made
        // for all of them at once.
        size_t count = 0, room = 0;
        parse.attributeLengths.clear();
        for (; attributes[count] != nullptr; ++count) {
            parse.attributeLengths.push_back(strlen(attributes[count]));
            room += parse.attributeLengths.back() + 1;
        }
        parse.attributeTexts.Clear();
        WCHAR* w = parse.attributeTexts.Room(room);
        parse.attributes.clear();
        for (size_t i = 0; i < count; ++i) {
            parse.attributes.push_back(w);
            w = WriteUtf16(attributes[i], parse.attributeLengths[i], w);
            *w++ = 0;
        }
        size_t depth = parse.depth++;
        if (depth >= ExpatParse::keptDepths)
            return parse.driver.StartElement(AssignUtf16(name, parse.name), parse.attributes.data(), count);
        parse.openNames[depth] = name;
        return parse.driver.StartElement(AssignUtf16(name, parse.openTexts[depth]), parse.attributes.data(), count);
    });
}

void OnEndElement(void* userData, const XML_Char* name) {
    ExpatParse& parse = ParseOf(userData);
    parse.Guard([&] {
        size_t depth = parse.depth > 0 ? --parse.depth : 0;
        if (depth < ExpatParse::keptDepths && parse.openNames[depth] == name)
            return parse.driver.EndElement(parse.openTexts[depth].Text());
        return parse.driver.EndElement(AssignUtf16(name, parse.name));
    });
}

void OnCharacters(void* userData, const XML_Char* text, int length) {
    ExpatParse& parse = ParseOf(userData);
    parse.Guard([&] {
        if (WideBuffer* collected = parse.driver.TextToAppendTo())
            AppendUtf16(text, static_cast<size_t>(length), *collected);
        return true;
    });
}

void OnComment(void* userData, const XML_Char* text) {
    ExpatParse& parse = ParseOf(userData);
    parse.Guard([&] { return parse.driver.Comment(Utf16(text).c_str()); });
}

void OnProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data) {
    ExpatParse& parse = ParseOf(userData);
    parse.Guard([&] {
        return parse.driver.ProcessingInstruction(Utf16(target).c_str(), Utf16(data).c_str());
    });
}

// A ticket never has a document type; one that does is refused rather than
// having its entities expanded.
void OnDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    ExpatParse& parse = ParseOf(userData);
    parse.refusedDtd = true;
    parse.Stop();
}

}  // namespace

PARSE_ERR QXML_SaxParser::StartParse(const BYTE* text, DWORD length, const char* encoding,
                                     void* reserved) {
    if (callback_ == nullptr) return PARSE_ERR_NO_CALLBACK;
    if ((text == nullptr && length > 0) || reserved != nullptr) return PARSE_ERR_ARGUMENT;

    std::unique_ptr<ExpatParse> taken = TakeParse(encoding, callback_);
    if (taken == nullptr) return PARSE_ERR_NO_MEMORY;
    ExpatParse& parse = *taken;
    XML_Parser parser = parse.parser;
    XML_SetHashSalt(parser, HashSalt());
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacters);
    XML_SetCommentHandler(parser, OnComment);
    XML_SetProcessingInstructionHandler(parser, OnProcessingInstruction);
    XML_SetStartDoctypeDeclHandler(parser, OnDoctype);

    PARSE_ERR result = PARSE_OK;
    try {
        if (!parse.driver.StartDocument()) {
            result = PARSE_ERR_ABORTED;
        } else {
            // expat takes an int length: a longer text goes in pieces.
            const char* next = reinterpret_cast<const char*>(text);
            DWORD left = length;
            XML_Status status = XML_STATUS_OK;
            do {
                int piece = left > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(left);
                left -= static_cast<DWORD>(piece);
                status = XML_Parse(parser, next, piece, left == 0);
                next += piece;
            } while (status == XML_STATUS_OK && left > 0);

            if (parse.exception) {
                result = PARSE_ERR_ABORTED;
            } else if (parse.driver.aborted()) {
                result = PARSE_ERR_ABORTED;
            } else if (status != XML_STATUS_OK || parse.refusedDtd) {
                XML_Error code = XML_GetErrorCode(parser);
                result = code == XML_ERROR_NO_MEMORY ? PARSE_ERR_NO_MEMORY : PARSE_ERR_SYNTAX;
                const char* message = parse.refusedDtd ? "document type declaration not accepted"
                                                       : XML_ErrorString(code);
                parse.driver.Fail(Utf16(message).c_str(),
                                  static_cast<int32_t>(XML_GetCurrentLineNumber(parser)),
                                  static_cast<int32_t>(XML_GetCurrentColumnNumber(parser)) + 1,
                                  parse.refusedDtd ? -1 : static_cast<int32_t>(code));
            } else if (!parse.driver.EndDocument()) {
                result = PARSE_ERR_ABORTED;
            }
        }
    } catch (...) {
        if (!parse.exception) parse.exception = std::current_exception();
    }
    std::exception_ptr exception = parse.exception;
    parse.exception = nullptr;
    GiveBackParse(std::move(taken));
    if (exception) std::rethrow_exception(exception);
    return result;
}
