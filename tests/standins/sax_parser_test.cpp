// The SAX parser stand-in: which notifications arrive, in which order, with
// which texts, and how a parse ends.
#include "contracts/sax_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// UTF-16 to UTF-8 for readable expectations (surrogates shown as \uXXXX).
std::string Show(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) {
        char16_t c = static_cast<char16_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

// Records every notification as one line.
class Recorder : public QXML_SaxCallback {
public:
    // Each entry is the depth, a space, then the notification.
    std::vector<std::string> events;
    std::string stopAt;  // a StartElement of this name returns false
    // When set, Characters throws, to show that the exception leaves StartParse.
    bool throwAtCharacters = false;

    // Add always returns true, so only StartElement with stopAt can end a parse.
    bool StartDocument(int32_t depth) override { return Add("start-document", depth); }
    bool EndDocument(int32_t depth) override { return Add("end-document", depth); }
    bool StartElement(const WCHAR* name, QXML_AttributeList* list, int32_t depth) override {
        std::string line("<");
        line += Show(name);
        // An element without attributes comes with a null list rather than an empty one.
        if (list == nullptr) {
            line += " (no list)";
        } else {
            // The do-while reads the current attribute before calling SetNext, which relies on a
            // non-null list holding at least one attribute.
            list->SetTop();
            do line.append(" ").append(Show(list->GetCurrentName())).append("=").append(Show(list->GetCurrentValue()));
            while (list->SetNext());
            // Past the last attribute, SetNext stays false and the current name reads as empty.
            EXPECT_FALSE(list->SetNext());
            EXPECT_EQ(Show(list->GetCurrentName()), "");
        }
        Add(line, depth);
        // Returning false ends the parse after this start has been recorded.
        return Show(name) != stopAt;
    }
    bool EndElement(const WCHAR* name, int32_t depth) override { return Add("</" + Show(name), depth); }
    bool Comment(const WCHAR* text, int32_t depth) override { return Add("comment " + Show(text), depth); }
    bool Characters(const WCHAR* text, int32_t depth) override {
        if (throwAtCharacters) throw std::runtime_error("from a notification");
        return Add("text [" + Show(text) + "]", depth);
    }
    bool ProcessingInstruction(const WCHAR* target, const WCHAR* data, int32_t depth) override {
        return Add("pi " + Show(target) + " " + Show(data), depth);
    }
    bool SkippedEntity(const WCHAR* name, int32_t depth) override { return Add("skipped " + Show(name), depth); }
    void Error(const WCHAR*, int32_t depth) override { Add("error", depth); }
    // Columns must count from 1. Only the line is recorded, so the expectations hold whatever the
    // column is.
    int32_t FatalError(int32_t line, int32_t column, int32_t, int32_t depth) override {
        EXPECT_GE(column, 1);
        Add("fatal at line " + std::to_string(line), depth);
        return 0;
    }

private:
    bool Add(const std::string& line, int32_t depth) {
        events.push_back(std::to_string(depth) + " " + line);
        return true;
    }
};

struct Parsed {
    PARSE_ERR result;
    std::vector<std::string> events;
};

// The recorder is taken by value, so a caller's configured Recorder is copied and its events come
// back only in Parsed. The parser points at that copy, which lives until the return.
Parsed Parse(const std::string& text, const char* encoding = nullptr, Recorder recorder = Recorder()) {
    QXML_SaxParser parser;
    parser.SetCallBackClass(&recorder);
    // A null encoding leaves the choice to the document. A non-null last argument is refused, as
    // the final test shows.
    PARSE_ERR result = parser.StartParse(reinterpret_cast<const BYTE*>(text.data()),
                                         static_cast<DWORD>(text.size()), encoding, nullptr);
    return {result, recorder.events};
}

TEST(SaxParserTest, ReportsTheDocumentInOrderWithDepthsAndWholeTexts) {
    // Covers the declaration, both quote styles, an entity in an attribute, a comment, a
    // processing instruction, an empty element, text mixing an entity, a newline and CDATA, and a
    // character reference beyond the 16-bit range.
    Parsed p = Parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<a x=\"1\" y='&lt;2'><!--note--><?run fast?>"
        "<b/>t&amp;u\nv<![CDATA[<w>]]><c z=\"\xC3\xA9\"><d p='1' q='2' r='3'/>&#x1D11E;\xC3\xA9</c></a>\n");
    EXPECT_EQ(p.result, PARSE_OK);
    // Document events sit at depth 0 and an element at its nesting depth, while text, comments and
    // processing instructions take the depth of the enclosing element. Text split by an entity and
    // CDATA arrives as one notification, and the newlines outside the root give none.
    EXPECT_EQ(p.events, (std::vector<std::string>{
                            "0 start-document",
                            "1 <a x=1 y=<2",
                            "1 comment note",
                            "1 pi run fast",
                            "2 <b (no list)",
                            "2 </b",
                            "1 text [t&u\nv<w>]",
                            "2 <c z=\\u00E9",  // one attribute after two: the list holds one
                            "3 <d p=1 q=2 r=3",
                            "3 </d",
                            "2 text [\\uD834\\uDD1E\\u00E9]",
                            "2 </c",
                            "1 </a",
                            "0 end-document",
                        }));
}

// Every end names its own element: deep nesting (ten levels), siblings of
// other names at one depth, names beyond ASCII.
TEST(SaxParserTest, EachEndNamesTheElementItEnds) {
    // Builds <level1> through <level10> and their ends in reverse order.
    std::string opened, closed;
    for (int depth = 1; depth <= 10; ++depth) {
        std::string name = "level" + std::to_string(depth);
        opened += "<" + name + ">";
        closed = "</" + name + ">" + closed;
    }
    Parsed p = Parse("<r>" + opened + closed + "<s/><t>\xC3\xA9</t><\xC3\xA9/></r>");
    EXPECT_EQ(p.result, PARSE_OK);
    std::vector<std::string> ends;
    for (const std::string& event : p.events)
        if (event.find(" </") != std::string::npos) ends.push_back(event);
    // r is at depth 1, so level1 ends at depth 2 and level10 at depth 11.
    EXPECT_EQ(ends, (std::vector<std::string>{"11 </level10", "10 </level9", "9 </level8", "8 </level7", "7 </level6",
                                               "6 </level5", "5 </level4", "4 </level3", "3 </level2", "2 </level1",
                                               "2 </s", "2 </t", "2 </\\u00E9", "1 </r"}));
}

// Texts and attribute values of lengths around the short texts' limit of 64
// bytes, all ASCII or with one two-byte character first, inside, in the last
// bytes or across that limit.
TEST(SaxParserTest, TextsOfEveryLengthArriveWhole) {
    // 63 to 66 straddle the 64-byte limit, and 130 passes it twice.
    const size_t lengths[] = {1, 2, 9, 63, 64, 65, 66, 130};
    for (size_t length : lengths) {
        // -1: all ASCII; otherwise the byte where the two-byte character starts.
        std::vector<long> places = {-1, 0, 3, static_cast<long>(length) - 2, 63};
        for (long place : places) {
            // Skips places where the character would not fit. For length 64, place 63 needs 65
            // bytes and is skipped; for length 1, length - 2 is -1 and repeats the all-ASCII run.
            if (place != -1 && (place < 0 || static_cast<size_t>(place) + 2 > length)) continue;
            std::string text, shown;
            for (size_t i = 0; i < length; ++i) {
                if (static_cast<long>(i) == place) {
                    text += "\xC3\xA9";
                    shown += "\\u00E9";
                    // Skips the character's second byte, so the text stays exactly length bytes
                    // long.
                    ++i;
                } else {
                    char c = static_cast<char>('a' + i % 26);
                    text += c;
                    shown += c;
                }
            }
            // The same text is used as the attribute value and the content.
            Parsed p = Parse("<a v='" + text + "'>" + text + "</a>");
            EXPECT_EQ(p.result, PARSE_OK);
            EXPECT_EQ(p.events, (std::vector<std::string>{"0 start-document", "1 <a v=" + shown, "1 text [" + shown + "]",
                                                           "1 </a", "0 end-document"}))
                << "length " << length << ", two-byte character at " << place;
        }
    }
}

// ASCII is widened in runs of eight and four bytes: texts, attribute values
// and names of lengths around those runs, with a three-byte character (U+3042)
// first, at a run's edge, last, or nowhere.
TEST(SaxParserTest, TextsAroundTheWideningRunsArriveWhole) {
    for (size_t length = 1; length <= 25; ++length) {
        // Places 3/4, 7/8 and 11/12 sit on either side of four- and eight-byte run edges, and
        // length - 1 is the last place.
        for (long place : {-1L, 0L, 3L, 4L, 7L, 8L, 11L, 12L, static_cast<long>(length) - 1}) {
            // The character adds bytes without taking up extra positions, so the text is length +
            // 2 bytes when it is present.
            if (place >= static_cast<long>(length)) continue;
            std::string text, shown;
            for (size_t i = 0; i < length; ++i) {
                if (static_cast<long>(i) == place) {
                    text += "\xE3\x81\x82";
                    shown += "\\u3042";
                } else {
                    char c = static_cast<char>('a' + i % 26);
                    text += c;
                    shown += c;
                }
            }
            // The leading "n" keeps each name starting with an ASCII letter whatever text begins
            // with.
            Parsed p = Parse("<n" + text + " v='" + text + "'>" + text + "</n" + text + ">");
            EXPECT_EQ(p.result, PARSE_OK);
            EXPECT_EQ(p.events, (std::vector<std::string>{"0 start-document", "1 <n" + shown + " v=" + shown,
                                                           "1 text [" + shown + "]", "1 </n" + shown,
                                                           "0 end-document"}))
                << "length " << length << ", three-byte character at " << place;
        }
    }
}

TEST(SaxParserTest, EndsOnErrorsAfterPassingOnWhatCameBefore) {
    struct Case {
        const char* name;
        std::string text;
        PARSE_ERR result;
        std::vector<std::string> events;
    } cases[] = {
        {"mismatched end tag", "<a><b>text</c></a>", PARSE_ERR_SYNTAX,
         {"0 start-document", "1 <a (no list)", "2 <b (no list)", "2 text [text]", "2 error", "2 fatal at line 1"}},
        {"cut short", "<a>\npar", PARSE_ERR_SYNTAX,
         {"0 start-document", "1 <a (no list)", "1 text [\npar]", "1 error", "1 fatal at line 2"}},
        {"empty text", "", PARSE_ERR_SYNTAX, {"0 start-document", "0 error", "0 fatal at line 1"}},
        {"document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", PARSE_ERR_SYNTAX,
         {"0 start-document", "0 error", "0 fatal at line 1"}},
        {"not UTF-8 without a declaration", "<a>\xE9</a>", PARSE_ERR_SYNTAX,
         {"0 start-document", "1 <a (no list)", "1 error", "1 fatal at line 1"}},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.text);
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(p.events, c.events) << c.name;
    }
}

TEST(SaxParserTest, TheEncodingArgumentOverridesTheDocument) {
    // With ISO-8859-1 given, the same byte that fails above decodes as U+00E9; events[2] is the
    // text notification.
    Parsed p = Parse("<a>\xE9</a>", "ISO-8859-1");
    EXPECT_EQ(p.result, PARSE_OK);
    EXPECT_EQ(p.events[2], "1 text [\\u00E9]");
}

TEST(SaxParserTest, ANotificationCanEndTheParse) {
    Recorder recorder;
    recorder.stopAt = "b";
    // Parse copies the recorder together with its stopAt.
    Parsed p = Parse("<a><b>x</b><c/></a>", nullptr, recorder);
    // Nothing follows the refused start, not even </b or end-document.
    EXPECT_EQ(p.result, PARSE_ERR_ABORTED);
    EXPECT_EQ(p.events, (std::vector<std::string>{"0 start-document", "1 <a (no list)", "2 <b (no list)"}));
}

TEST(SaxParserTest, AnExceptionOfANotificationLeavesTheParse) {
    Recorder recorder;
    recorder.throwAtCharacters = true;
    // The exception passes out through StartParse and Parse uncaught.
    EXPECT_THROW(Parse("<a>x<b/></a>", nullptr, recorder), std::runtime_error);
}

// A parse started inside a notification parses on a parser of its own: the
// outer document goes on where it was, and later parses start afresh.
TEST(SaxParserTest, AParseInsideANotificationLeavesTheOuterParseAlone) {
    // Starts a whole second parse, on its own parser and Recorder, while the outer one is inside
    // <b>. Its events are appended with an "inner" prefix.
    struct Nesting : Recorder {
        bool StartElement(const WCHAR* name, QXML_AttributeList* list, int32_t depth) override {
            bool result = Recorder::StartElement(name, list, depth);
            if (Show(name) == "b")
                for (const std::string& event : Parse("<x y='1'>in</x>").events) events.push_back("inner " + event);
            return result;
        }
    } nesting;
    QXML_SaxParser parser;
    parser.SetCallBackClass(&nesting);
    const std::string text = "<a><b/>out<c/></a>";
    EXPECT_EQ(parser.StartParse(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()),
                                nullptr, nullptr),
              PARSE_OK);
    // The inner document's events fall between <b and </b, and the outer parse resumes with "out".
    EXPECT_EQ(nesting.events, (std::vector<std::string>{
                                  "0 start-document", "1 <a (no list)", "2 <b (no list)",
                                  "inner 0 start-document", "inner 1 <x y=1", "inner 1 text [in]", "inner 1 </x",
                                  "inner 0 end-document", "2 </b", "1 text [out]", "2 <c (no list)", "2 </c",
                                  "1 </a", "0 end-document",
                              }));
    // A later parse on a new parser shows nothing left over from the nested one.
    EXPECT_EQ(Parse("<z/>").events, (std::vector<std::string>{"0 start-document", "1 <z (no list)", "1 </z",
                                                              "0 end-document"}));
}

TEST(SaxParserTest, RefusesToParseWithoutCallbackOrWithBadArguments) {
    QXML_SaxParser parser;
    const BYTE text[] = "<a/>";
    // Without a callback, the parse is refused before anything else is checked.
    EXPECT_EQ(parser.StartParse(text, 4, nullptr, nullptr), PARSE_ERR_NO_CALLBACK);
    Recorder recorder;
    parser.SetCallBackClass(&recorder);
    EXPECT_EQ(parser.StartParse(nullptr, 4, nullptr, nullptr), PARSE_ERR_ARGUMENT);
    // A non-null fourth argument is refused.
    EXPECT_EQ(parser.StartParse(text, 4, nullptr, &recorder), PARSE_ERR_ARGUMENT);
    // Refused calls deliver no notifications at all.
    EXPECT_TRUE(recorder.events.empty());
    // The parser still works after the refusals. The length 4 leaves out the array's terminator.
    EXPECT_EQ(parser.StartParse(text, 4, nullptr, nullptr), PARSE_OK);
}

}  // namespace
