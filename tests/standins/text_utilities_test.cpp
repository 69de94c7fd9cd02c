// The text utilities of the event log stand-in: fields of a schedule record
// and Base64.
#include "contracts/text_utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Split {
    int count;
    std::vector<std::string> fields;
};

Split SplitLine(const std::string& text, int maxFields) {
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    std::vector<char*> fields(static_cast<size_t>(maxFields) + 1, nullptr);
    Split split{SplitFields(line.data(), maxFields, fields.data()), {}};
    for (int i = 0; i < split.count; ++i) {
        // Every field lies inside the line it was split from.
        EXPECT_GE(fields[i], line.data());
        EXPECT_LT(fields[i], line.data() + line.size());
        split.fields.emplace_back(fields[i]);
    }
    EXPECT_EQ(fields[maxFields], nullptr) << "wrote past the field array";
    return split;
}

TEST(SplitFields, SplitsCommasQuotesAndLineEnds) {
    struct Case {
        std::string line;
        int maxFields;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,b,c\n", 23, {"a", "b", "c"}},
        {"a,b,c\r\n", 23, {"a", "b", "c"}},
        {"a,b,c", 23, {"a", "b", "c"}},                       // a last line without its line feed
        {"a,b,\r\n", 23, {"a", "b", ""}},                     // an empty last field
        {",,\n", 23, {"", "", ""}},
        {"\n", 23, {}},                                       // an empty line has no field
        {"\r\n", 23, {}},
        {"", 23, {}},
        {"one\n", 23, {"one"}},
        {"a\rb,c\n", 23, {"a\rb", "c"}},                       // a carriage return inside a line is text
        {"a,b\r\r\n", 23, {"a", "b\r"}},                       // only the one before the line feed goes
        {"\"x, y\",z\n", 23, {"x, y", "z"}},                   // commas inside quotes are text
        {"\"say \"\"hi\"\"\",z\n", 23, {"say \"hi\"", "z"}},   // a doubled quote stands for one
        {"\"\"\"\",\"\"\n", 23, {"\"", ""}},
        {"\"a\"\"\",\"b,\"\"c\"\"\"\r\n", 23, {"a\"", "b,\"c\""}},
        {"\"last\"\r\n", 23, {"last"}},                        // a quoted last field before CR LF
        {"\"open, to the end\r\n", 23, {"open, to the end"}},  // no closing quote
        {"\"ab\"cd,e\n", 23, {"abcd", "e"}},                   // text after the closing quote
        {"a\"b\"c,d\n", 23, {"a\"b\"c", "d"}},                 // a quote inside an unquoted field
        {"a,b,c,d,e\n", 3, {"a", "b", "c"}},                   // fields after the last wanted are ignored
        {"a,b,\"c,d\",e\n", 3, {"a", "b", "c,d"}},
        {"\x83\x5c,\x95\x5c\n", 23, {"\x83\x5c", "\x95\x5c"}},  // code page 932 text, bytes unchanged
        {"\xff,x\n", 23, {"\xff", "x"}},
    };
    for (const Case& c : cases) {
        Split split = SplitLine(c.line, c.maxFields);
        EXPECT_EQ(split.count, static_cast<int>(c.fields.size())) << c.line;
        EXPECT_EQ(split.fields, c.fields) << c.line;
    }
}

TEST(SplitFields, TwentyThreeFieldsOfARecord) {
    std::string line;
    for (int i = 1; i <= 25; ++i) line.append(i > 1 ? "," : "").append(std::to_string(i));
    Split split = SplitLine(line + "\r\n", 23);
    ASSERT_EQ(split.count, 23);
    EXPECT_EQ(split.fields[0], "1");
    EXPECT_EQ(split.fields[22], "23");
}

std::string Decode(const std::string& text, int* result) {
    int count = -1;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(1);
    *result = DecodeTextToBytes(static_cast<int>(text.size()), text.data(), &count, &bytes);
    std::string out;
    if (count > 0) {
        EXPECT_NE(bytes, nullptr);
        out.assign(reinterpret_cast<char*>(bytes), static_cast<size_t>(count));
    } else {
        EXPECT_EQ(count, 0) << text;
        EXPECT_EQ(bytes, nullptr) << text;
    }
    if (bytes != nullptr) FreeDecodedBuffer(bytes);
    return out;
}

TEST(DecodeTextToBytes, DecodesStandardBase64) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"AA==", std::string(1, '\0')},
        {"AAAA", std::string(3, '\0')},
        {"+/+/", "\xfb\xff\xbf"},
        {"U0NIAA==", std::string("SCH\0", 4)},
    };
    for (const Case& c : cases) {
        int result = -1;
        EXPECT_EQ(Decode(c.text, &result), c.bytes) << c.text;
        EXPECT_EQ(result, 0) << c.text;
    }
}

TEST(DecodeTextToBytes, TextThatIsNotBase64YieldsNoBytes) {
    const std::string cases[] = {
        "",             // nothing to decode
        "Zg",           // padding missing
        "Zm9vY",        // not a whole group
        "Zg=",
        "Z===",         // too much padding
        "====",
        "Zg==Zg==",     // padding inside the text
        "Zm9v\r\n",     // a line end is not Base64
        " Zm9v",        // nor a blank
        "Zm-v",         // the URL alphabet is not the standard one
        "Zm_v",
        "TicketData",   // a header's column name
        std::string("Zm\0v", 4),
        "Zm9v\xff\xff\xff\xff",
    };
    for (const std::string& text : cases) {
        int result = 0;
        EXPECT_EQ(Decode(text, &result), "") << text;
        EXPECT_NE(result, 0) << text;
    }
}

TEST(DecodeTextToBytes, OnlyTheGivenLengthIsRead) {
    int count = 0;
    unsigned char* bytes = nullptr;
    EXPECT_EQ(DecodeTextToBytes(4, "Zm9vYmFy", &count, &bytes), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "foo");
    FreeDecodedBuffer(bytes);
}

}  // namespace
