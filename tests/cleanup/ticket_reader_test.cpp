// The ticket reader: sealed bean documents in, property maps out.
#include "cleanup/ticket_decryption.h"
#include "cleanup/ticket_reader.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "ticket_store.h"
#include "tools/sealing/sealing.h"

#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Base path in the sandbox; some tests derive their own per-case paths from it.
const std::string ticketPath = "C:\\Oak\\t";

class TicketReaderTest : public ::testing::Test {
protected:
    SandboxHost host;

    // Seals the plain text as the ticket, reads it into a map that held
    // {"old": "x"} before.
    TicketProperties Read(const std::string& plain, int32_t expectedResult = 0) {
        host.WriteFile(ticketPath, sealing::Seal(sealing::ParameterSet::Ticket, plain));
        // Prefilled with an entry no ticket contains, so a successful read that merged instead of
        // replacing would show it.
        TicketProperties properties{{"old", "x"}};
        EXPECT_EQ(ReadTicketProperties(ticketPath.c_str(), properties), expectedResult);
        return properties;
    }
};

// Documents in the shape XMLEncoder writes, around the given content of the
// bean's <object>.
std::string Bean(const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<java version=\"17\" class=\"java.beans.XMLDecoder\">\n"
           " <object class=\"Ticket\">\n" + content + " </object>\n</java>\n";
}

TEST_F(TicketReaderTest, CollectsThePropertiesOfBeanDocuments) {
    // These cases fix the parser rules. A property is a void under the object under java, matched
    // by exact name. Its first non-blank text is its value, blank text waits for the next text
    // even outside the void, and a later void of the same name overwrites. A parse error keeps
    // what came before it, and the text stops at the first NUL.
    struct Case {
        const char* name;
        std::string plain;
        TicketProperties expected;
    } cases[] = {
        {"one key", Bean("<void property=\"key\"><string>A1</string></void>"), {{"key", "A1"}}},
        {"as XMLEncoder lays it out", TicketDocument({{"key", "K-1"}, {"user", "u"}}), {{"key", "K-1"}, {"user", "u"}}},
        {"blanks around a value are kept", Bean("<void property=\"key\"><string> \tA1 \n</string></void>"),
         {{"key", " \tA1 \n"}}},
        {"a blank value waits for the next text, wherever it is",
         Bean("<void property=\"key\"><string>  </string></void><int>7</int>"
              "<void property=\"b\"><string>B</string></void>"),
         {{"key", "7"}, {"b", "B"}}},
        {"later text of the same property is ignored",
         Bean("<void property=\"key\"><string>A</string><string>B</string></void><int>9</int>"), {{"key", "A"}}},
        {"the same property twice: the later value wins",
         Bean("<void property=\"key\"><string>A</string></void><void property=\"key\"><string>B</string></void>"),
         {{"key", "B"}}},
        {"a name again after a later one, and names out of order",
         Bean("<void property=\"b\"><string>1</string></void><void property=\"c\"><string>2</string></void>"
              "<void property=\"b\"><string>3</string></void><void property=\"a\"><string>4</string></void>"),
         {{"a", "4"}, {"b", "3"}, {"c", "2"}}},
        {"property as the last attribute",
         Bean("<void id=\"v1\" class=\"x\" property=\"key\"><string>A</string></void>"), {{"key", "A"}}},
        {"a void without property clears the name",
         Bean("<void property=\"key\"></void><void index=\"0\"><string>X</string></void>"), {}},
        {"names are matched as they are",
         Bean("<void Property=\"key\"><string>A</string></void><VOID property=\"k2\"><string>B</string></VOID>"), {}},
        {"names are compared whole, beyond ASCII too (U+016F ends in the byte of 'o')",
         Bean("<void property=\"key\"><string>A</string></void>"
              "<v\xC5\xAFid property=\"b\"><string>B</string></v\xC5\xAFid>"),
         {{"key", "A"}}},
        {"a void directly under java starts nothing",
         "<java><void property=\"key\"><string>A</string></void></java>", {}},
        {"a nested object's voids belong to the enclosing property",
         Bean("<void property=\"outer\"><object class=\"Inner\"><void property=\"inner\"><string>X</string>"
              "</void></object></void>"),
         {{"outer", "X"}}},
        {"stale path entries beyond the depth are ignored",
         "<java><a><b><c/></b></a><object><void property=\"key\"><string>C</string></void></object>"
         "<object><void property=\"k2\"><string>D</string></void></object></java>",
         {{"key", "C"}, {"k2", "D"}}},
        {"entities and CDATA make one text",
         Bean("<void property=\"key\"><string>A&amp;B<![CDATA[<C>]]></string></void>"), {{"key", "A&B<C>"}}},
        {"a root other than java", "<bean><object><void property=\"key\"><string>A</string></void></object></bean>",
         {}},
        {"an empty document", "", {}},
        {"a blank document", " \r\n\t ", {}},
        {"a broken document keeps what came before the break",
         Bean("<void property=\"key\"><string>A</string></void><void property=\"b\"><string>B</strin>"),
         {{"key", "A"}, {"b", "B"}}},
        {"the text ends at its first NUL",
         Bean("<void property=\"key\"><string>A</string></void>") + std::string(1, '\0') +
             "<void property=\"b\"><string>B</string></void>",
         {{"key", "A"}}},
    };
    // The whole map is compared, so each case also checks that the prefilled "old" entry is gone.
    for (const Case& c : cases) EXPECT_EQ(Read(c.plain), c.expected) << c.name;
}

TEST_F(TicketReaderTest, ConvertsTextsToTheAnsiCodePage) {
    // UTF-8 in the document, code page 932 in the map; the trail byte of
    // U+30BD is 0x5C and must survive as it is.
    TicketProperties properties =
        Read(Bean("<void property=\"\xE5\x90\x8D\xE5\x89\x8D\"><string> \xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA"
                  "\xE9\x83\x8E\xE3\x82\xBD</string></void>"));
    // Both the property name and the value are converted, and the leading blank of the value is
    // kept.
    EXPECT_EQ(properties, (TicketProperties{{"\x96\xBC\x91\x4F", " \x8E\x52\x93\x63\x91\xBE\x98\x59\x83\x5C"}}));
}

TEST_F(TicketReaderTest, FailuresLeaveTheMapAsItWas) {
    std::string document = TicketDocument({{"key", "A1"}});
    std::string sealed = sealing::Seal(sealing::ParameterSet::Ticket, document);
    enum Kind { NONE, FILE, DIRECTORY };
    struct Case {
        const char* name;
        Kind kind;
        std::string bytes;
        // A cut at a block boundary keeps a valid length, but the new last block is ordinary data
        // and so fails the padding check. Plain XML trimmed to 64 bytes likewise fails only on
        // padding.
        int32_t result;
    } cases[] = {
        {"no file", NONE, "", -1},
        {"a directory", DIRECTORY, "", -1},
        {"empty file", FILE, "", DECRYPT_BAD_LENGTH},
        {"truncated to 13 bytes", FILE, sealed.substr(0, 13), DECRYPT_BAD_LENGTH},
        {"cut at a block boundary", FILE, sealed.substr(0, sealed.size() - 8), DECRYPT_BAD_PADDING},
        {"sealed with a schedule key", FILE, sealing::Seal(sealing::ParameterSet::Schedule1, document),
         DECRYPT_BAD_PADDING},
        {"plain XML", FILE, document.substr(0, 64), DECRYPT_BAD_PADDING},
    };
    for (const Case& c : cases) {
        // Each case gets its own path suffixed with its index, so a file or directory from one
        // case cannot leak into another; the "no file" path is never created.
        std::string path = ticketPath + "-" + std::to_string(&c - cases);
        if (c.kind == FILE) host.WriteFile(path, c.bytes);
        if (c.kind == DIRECTORY) host.MakeDirectory(path);
        TicketProperties properties{{"old", "x"}};
        EXPECT_EQ(ReadTicketProperties(path.c_str(), properties), c.result) << c.name;
        // Whatever failed, the prefilled map must be untouched.
        EXPECT_EQ(properties, (TicketProperties{{"old", "x"}})) << c.name;
    }
}

// The file refused, its size unknown, its read failing: -1, -2 and -2, and
// the map as it was.
TEST_F(TicketReaderTest, ReadFailuresOnTheWayLeaveTheMapAsItWas) {
    host.WriteFile(ticketPath, sealing::Seal(sealing::ParameterSet::Ticket, TicketDocument({{"key", "A1"}})));
    struct Case {
        const char* call;
        DWORD error;
        int32_t result;
    } cases[] = {
        {"fopen", ERROR_SHARING_VIOLATION, -1},
        {"_fstat", ERROR_ACCESS_DENIED, -2},
        {"fread", ERROR_ACCESS_DENIED, -2},
    };
    for (const Case& c : cases) {
        // The second argument picks which occurrence of the call fails, here the first; the
        // Windows error it gives is what the read must turn into -1 or -2.
        ASSERT_TRUE(SandboxFailCall(c.call, 1, c.error));
        TicketProperties properties{{"old", "x"}};
        EXPECT_EQ(ReadTicketProperties(ticketPath.c_str(), properties), c.result) << c.call;
        EXPECT_EQ(properties, (TicketProperties{{"old", "x"}})) << c.call;
    }
    // With failures cleared, the same file now reads cleanly, showing the earlier failures did not
    // damage it.
    SandboxClearFailures();
    TicketProperties properties;
    EXPECT_EQ(ReadTicketProperties(ticketPath.c_str(), properties), 0);
    EXPECT_EQ(properties, (TicketProperties{{"key", "A1"}}));
}

// One map read into ticket after ticket, as the sweep does, with failures in
// between: each read leaves exactly its own ticket's properties, whatever the
// storage of the earlier ones held.
TEST_F(TicketReaderTest, NothingOfOneTicketShowsInTheNext) {
    std::string longValue(300, 'L');  // larger than any storage kept from ticket to ticket
    struct Step {
        const char* name;
        std::string plain;  // empty: a file that cannot be decrypted
        const char* failingCall;
        int32_t result;
        TicketProperties expected;
    } steps[] = {
        {"first", Bean("<void property=\"key\"><string>a value longer than short strings hold</string></void>"
                       "<void property=\"extra\"><string>x</string></void>"
                       "<void property=\"long\"><string>" + longValue + "</string></void>"),
         nullptr, 0, {{"extra", "x"}, {"key", "a value longer than short strings hold"}, {"long", longValue}}},
        {"shorter texts", Bean("<void property=\"key\"><string>B</string></void>"), nullptr, 0, {{"key", "B"}}},
        {"an earlier name again, blank", Bean("<void property=\"extra\"> </void><void property=\"k\"><string>C</string></void>"),
         nullptr, 0, {{"k", "C"}}},
        {"undecryptable", "", nullptr, DECRYPT_BAD_LENGTH, {{"k", "C"}}},
        {"a value that cannot be converted",
         Bean("<void property=\"key\"><string>D</string></void><void property=\"u\"><string>E</string></void>"),
         "WideCharToMultiByte", ERROR_NOT_ENOUGH_MEMORY, {{"k", "C"}}},
        {"after the failures", Bean("<void property=\"u\"><string>F</string></void>"), nullptr, 0, {{"u", "F"}}},
        {"none", Bean(""), nullptr, 0, {}},
        {"many", Bean([] {
             std::string content;
             for (char c = 'a'; c <= 'z'; ++c)
                 content += std::string("<void property=\"") + c + "\"><string>" + c + "</string></void>";
             return content;
         }()),
         nullptr, 0, [] {
             TicketProperties all;
             for (char c = 'a'; c <= 'z'; ++c) all[std::string(1, c)] = std::string(1, c);
             return all;
         }()},
        {"after many", Bean("<void property=\"key\"><string>G</string></void>"), nullptr, 0, {{"key", "G"}}},
    };
    // One map is kept across all steps and never reset by the test, so each step checks that the
    // reader itself discards the previous ticket's contents.
    TicketProperties properties;
    for (const Step& step : steps) {
        // An empty plain text writes an empty file, which fails decryption with a bad length.
        host.WriteFile(ticketPath, step.plain.empty() ? "" : sealing::Seal(sealing::ParameterSet::Ticket, step.plain));
        // The fourth conversion of the ticket: the value of its second property.
        if (step.failingCall != nullptr) {
            // The injected error code is also the expected return value, so a failed conversion
            // returns that Windows error. Because the first property was already converted, the
            // map still holding {"k", "C"} shows a part-way failure keeps the earlier result
            // rather than a half-filled map.
            ASSERT_TRUE(SandboxFailCall(step.failingCall, 4, step.result));
        }
        EXPECT_EQ(ReadTicketProperties(ticketPath.c_str(), properties), step.result) << step.name;
        // Cleared after every read, so an injected failure that was never reached cannot strike
        // the next step.
        SandboxClearFailures();
        EXPECT_EQ(properties, step.expected) << step.name;
    }
}

TEST_F(TicketReaderTest, ReadTicketFileHandsOutThePlainText) {
    std::string document = TicketDocument({{"key", "A1"}});
    host.WriteFile(ticketPath, sealing::Seal(sealing::ParameterSet::Ticket, document));
    unsigned char* plain = nullptr;
    ASSERT_EQ(ReadTicketFile(ticketPath.c_str(), &plain), 0);
    // The text is built from a NUL-terminated pointer, which works only because the document holds
    // no NUL and the buffer is NUL-terminated after the plaintext.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain)), document);
    free(plain);
}

// Tickets sealed by the Java platform from XMLEncoder documents: the map is
// exactly the one listed beside each ticket (name TAB value, code page 932).
TEST_F(TicketReaderTest, ReadsTicketsWrittenByTheJavaPlatform) {
    for (const std::string name : {"full", "minimal", "large"}) {
        TicketProperties expected;
        std::istringstream lines(ReadFixture("tickets/" + name + ".expected"));
        // Each fixture line is split at its first tab, so names cannot hold a tab but values can;
        // a line without a tab fails the test.
        for (std::string line; std::getline(lines, line);) {
            size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << name;
            expected[line.substr(0, tab)] = line.substr(tab + 1);
        }
        host.WriteFile(ticketPath, ReadFixture("tickets/" + name + ".ticket"));
        TicketProperties properties{{"old", "x"}};
        // The prefilled "old" entry must be replaced by exactly the listed map.
        EXPECT_EQ(ReadTicketProperties(ticketPath.c_str(), properties), 0) << name;
        EXPECT_EQ(properties, expected) << name;
    }
}

}  // namespace
