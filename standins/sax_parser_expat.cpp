// The parser stand-in in the sandbox: expat reads the document and hands its
// UTF-8 texts over, which are passed on as UTF-16.
#include "sax_parser_driver.h"

#include <expat.h>

#include <sys/random.h>

#include <climits>
#include <exception>

namespace {

using qxml::SaxDriver;
using qxml::WideText;

// Appends UTF-8 text, as expat delivers it (always well-formed), as UTF-16.
// A UTF-8 text never has more UTF-16 units than bytes: the text is written
// into room for that many, which is then cut to what was written.
void AppendUtf16(const char* text, size_t length, WideText& out) {
    // A short ASCII text, most of a ticket's, is widened on the stack and
    // appended in one copy.
    if (length <= 64) {
        WCHAR wide[64];
        unsigned char any = 0;
        for (size_t i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            any |= c;
            wide[i] = c;
        }
        if (any < 0x80) {
            out.append(wide, length);
            return;
        }
    }
    size_t start = out.size();
    out.resize(start + length);
    WCHAR* w = out.data() + start;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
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
    out.resize(static_cast<size_t>(w - out.data()));
}

WideText Utf16(const char* text) {
    WideText out;
    if (text != nullptr) AppendUtf16(text, strlen(text), out);
    return out;
}

// Replaces out with the text in UTF-16, keeping out's storage.
const WCHAR* AssignUtf16(const char* text, WideText& out) {
    out.clear();
    if (text != nullptr) AppendUtf16(text, strlen(text), out);
    return out.c_str();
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

// One expat parser per thread, reset between documents rather than created
// and freed for each: its tag and string pools serve every ticket of a run.
// A parse that finds the parser taken (a parse inside a notification) uses
// a parser of its own.
struct SpareParser {
    XML_Parser parser = nullptr;
    ~SpareParser() {
        if (parser != nullptr) XML_ParserFree(parser);
    }
};
thread_local SpareParser spareParser;

XML_Parser TakeParser(const char* encoding) {
    XML_Parser parser = spareParser.parser;
    spareParser.parser = nullptr;
    if (parser != nullptr && XML_ParserReset(parser, encoding)) return parser;
    if (parser != nullptr) XML_ParserFree(parser);
    return XML_ParserCreate(encoding);
}

void GiveBackParser(XML_Parser parser) {
    if (spareParser.parser == nullptr) spareParser.parser = parser;
    else XML_ParserFree(parser);
}

struct ExpatParse {
    ExpatParse(XML_Parser p, QXML_SaxCallback* callback) : parser(p), driver(callback) {}

    XML_Parser parser;
    SaxDriver driver;
    bool refusedDtd = false;
    // Reused from element to element, so that their storage is too.
    WideText name;
    std::vector<WideText> attributes;  // names and values; only the first ones in use
    // The names of the first open elements as expat gives them and in
    // UTF-16, by depth. expat ends an element with the very name it started
    // it with, so the end takes the start's conversion.
    static constexpr size_t keptDepths = 8;
    size_t depth = 0;
    const XML_Char* openNames[keptDepths] = {};
    WideText openTexts[keptDepths];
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

ExpatParse& ParseOf(void* userData) { return *static_cast<ExpatParse*>(userData); }

void OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    ExpatParse& parse = ParseOf(userData);
    parse.Guard([&] {
        size_t count = 0;
        while (attributes[count] != nullptr) ++count;
        // Names and values go into the strings of earlier elements; the list
        // only grows.
        if (parse.attributes.size() < count) parse.attributes.resize(count);
        for (size_t i = 0; i < count; ++i) AssignUtf16(attributes[i], parse.attributes[i]);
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
            return parse.driver.EndElement(parse.openTexts[depth].c_str());
        return parse.driver.EndElement(AssignUtf16(name, parse.name));
    });
}

void OnCharacters(void* userData, const XML_Char* text, int length) {
    ExpatParse& parse = ParseOf(userData);
    parse.Guard([&] {
        if (WideText* collected = parse.driver.TextToAppendTo())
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

    XML_Parser parser = TakeParser(encoding);
    if (parser == nullptr) return PARSE_ERR_NO_MEMORY;
    XML_SetHashSalt(parser, HashSalt());
    ExpatParse parse(parser, callback_);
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
    GiveBackParser(parser);
    if (parse.exception) std::rethrow_exception(parse.exception);
    return result;
}
