// Schedule collection: the line reader, the layer unwrapping and the three
// schedule files, on schedule data written by the suite's Java platform
// (tests/fixtures/schedules).
#include "cleanup/schedule_collection.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "support/sandbox_host.h"
#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> columns;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        columns.push_back(line.substr(start, tab - start));
    columns.push_back(line.substr(start));
    return columns;
}

const std::string messageTR = "It failed in the acquisition of schedule information on TR.";
const std::string messageTRP = "It failed in the acquisition of schedule information on TRP.";
const std::string messageQG = "It failed in the acquisition of schedule information on QG.";
std::string Message13(const std::string& code) { return "The auth ticket was not able to be acquired.[" + code + "]"; }

const char* const lpqPath = "C:\\Suite\\Master\\LPQ\\Schedule.csv";
const char* const lpnPath = "C:\\Suite\\Master\\LPN\\Schedule.csv";
const char* const hmx2Path = "C:\\Suite\\Master\\HMX2\\Schedule.csv";

// ---- ReadScheduleLine --------------------------------------------------------

struct ReadLine {
    int32_t result;
    bool handedOut;
    std::string line;
    bool operator==(const ReadLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadLine& r) {
    return out << "{" << r.result << ", " << (r.handedOut ? "\"" + r.line + "\"" : "null") << "}";
}

std::vector<ReadLine> ReadAllLines(const std::string& content) {
    FILE* file = tmpfile();
    EXPECT_NE(file, nullptr);
    fwrite(content.data(), 1, content.size(), file);
    rewind(file);
    std::vector<ReadLine> lines;
    for (int guard = 0; guard < 100; ++guard) {
        char* line = reinterpret_cast<char*>(1);
        int32_t result = ReadScheduleLine(file, &line);
        ReadLine read{result, line != nullptr, line ? line : ""};
        if (line != nullptr) {
            // Zero-filled, exactly the line's length + 1 (ASan checks the size).
            EXPECT_EQ(line[read.line.size()], '\0');
            free(line);
        }
        lines.push_back(read);
        if (result == -1) break;
    }
    fclose(file);
    return lines;
}

TEST(ReadScheduleLine, OnlyTheEndOfTheFileEndsReading) {
    const ReadLine end{-1, false, ""};
    struct Case {
        std::string content;
        std::vector<ReadLine> lines;
    } cases[] = {
        {"", {end}},
        {"a\nb\n", {{0, true, "a\n"}, {0, true, "b\n"}, end}},
        {"a\r\nb\r\n", {{0, true, "a\r\n"}, {0, true, "b\r\n"}, end}},
        // A last line without a line feed is handed out with the end.
        {"a\r\nlast", {{0, true, "a\r\n"}, {-1, true, "last"}}},
        // A 0xFF byte is an ordinary byte, not the end of the file.
        {"a\xff" "b\nc\n", {{0, true, "a\xff" "b\n"}, {0, true, "c\n"}, end}},
        {"\xff", {{-1, true, "\xff"}}},
        {"a\x1a" "b\nc", {{0, true, "a\x1a" "b\n"}, {-1, true, "c"}}},  // nor is Ctrl-Z
        {"\xff\n\xff", {{0, true, "\xff\n"}, {-1, true, "\xff"}}},
        {"\n\n", {{0, true, "\n"}, {0, true, "\n"}, end}},
        {std::string("a\0b\n", 4), {{0, true, "a"}, end}},  // a NUL ends the text, not the line
        // Lead bytes of double-byte characters (code page 932) are dropped,
        // each byte tested on its own.
        {"\x83\x5c,\x95\x5c\n", {{0, true, "\x5c,\x5c\n"}, end}},
        {"\x81\x81x\n", {{0, true, "x\n"}, end}},
        {"ab\xe0\n", {{0, true, "ab\n"}, end}},
        {"\xfc", {end}},  // nothing but a lead byte: nothing collected
        {"\xa0\xfd\xfe\n", {{0, true, "\xa0\xfd\xfe\n"}, end}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadAllLines(c.content), c.lines) << c.content;
}

TEST(ReadScheduleLine, LongLinesComeWhole) {
    std::string longLine(5000, 'x');
    EXPECT_EQ(ReadAllLines(longLine + "\n" + longLine),
              (std::vector<ReadLine>{{0, true, longLine + "\n"}, {-1, true, longLine}}));
}

// ---- DecodeScheduleLine ------------------------------------------------------

class ScheduleTest : public ::testing::Test {
protected:
    SandboxHost host;
    void SetUp() override { host.WriteSuiteRegistry(); }
    void TearDown() override { SandboxClearFailures(); }
};

struct Decoded {
    int32_t result;
    std::string reference;
    int32_t plainLength;
};

Decoded Decode(const std::string& field) {
    int32_t plainLength = -7;
    char* reference = nullptr;
    Decoded d{DecodeScheduleLine(field.c_str(), static_cast<int32_t>(field.size()), &plainLength, &reference), "",
              plainLength};
    if (d.result == 0) {
        EXPECT_NE(reference, nullptr);
        if (reference) d.reference = reference;
    } else {
        EXPECT_EQ(reference, nullptr) << "handed out on failure";
    }
    free(reference);
    return d;
}

TEST_F(ScheduleTest, EverySelectorClassUnwrapsWithItsKeyType) {
    std::vector<std::string> lines = Lines(ReadFixture("schedules/fields.txt"));
    ASSERT_EQ(lines.size(), 10u);
    for (const std::string& line : lines) {
        std::vector<std::string> c = Columns(line);  // selector, key type, reference, field
        ASSERT_EQ(c.size(), 4u);
        Decoded d = Decode(c[3]);
        EXPECT_EQ(d.result, 0) << "selector \"" << c[0] << "\"";
        EXPECT_EQ(d.reference, c[2]);
        EXPECT_EQ(d.plainLength, static_cast<int32_t>(c[2].size()) + 1);  // the reference and its NUL
    }
    EXPECT_TRUE(host.LogTexts().empty());
}

TEST_F(ScheduleTest, OurSealingAgreesWithTheJavaWriter) {
    for (std::string selector : {"a", "o", "l", "n", "w", "d", "", "A", "L", "z"}) {
        Decoded d = Decode(sealing::ScheduleField("ref-" + selector, selector));
        EXPECT_EQ(d.result, 0) << selector;
        EXPECT_EQ(d.reference, "ref-" + selector);
    }
}

TEST_F(ScheduleTest, FieldsThatCannotBeUnwrappedReportTheirCode) {
    std::vector<std::string> lines = Lines(ReadFixture("schedules/broken.txt"));
    ASSERT_EQ(lines.size(), 9u);
    std::vector<std::string> expected;
    for (const std::string& line : lines) {
        std::vector<std::string> c = Columns(line);  // case, code, field
        ASSERT_EQ(c.size(), 3u);
        Decoded d = Decode(c[2]);
        EXPECT_EQ(d.result, static_cast<int32_t>(std::stoul(c[1], nullptr, 16))) << c[0];
        expected.push_back(Message13(c[1]));
    }
    EXPECT_EQ(host.LogTexts(), expected);
}

TEST_F(ScheduleTest, EmptyAndUndecodableTexts) {
    EXPECT_EQ(Decode("").result, 2);
    EXPECT_TRUE(host.LogTexts().empty()) << "an empty text is not reported";
    EXPECT_EQ(Decode("TicketData").result, -1);
    EXPECT_EQ(Decode("Zm9v\x01").result, -1);
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{Message13("0x0000000d"), Message13("0x0000000d")}));
}

// A layer-3 selector whose first byte is an upper-case "A" chooses key type
// 3, so a reference sealed for "a" (type 2) does not open under it.
TEST_F(ScheduleTest, TheSelectorIsCaseSensitive) {
    std::string c3 = sealing::Seal(sealing::ParameterSet::Schedule2, std::string("lost\0", 5));
    std::string c2 = sealing::Seal(sealing::ParameterSet::Schedule1, std::string("Admin\0x", 7) + c3);
    std::string c1 = sealing::Seal(sealing::ParameterSet::Schedule1, std::string("j\0", 2) + c2);
    Decoded d = Decode(sealing::Base64(std::string("s\0", 2) + c1));
    EXPECT_EQ(d.result, 0x20C);
}

// ---- CollectScheduleReferences -----------------------------------------------

struct Collected {
    int32_t result;
    std::vector<std::string> references;
};

Collected Collect() {
    char** list = nullptr;
    int32_t count = 0;
    Collected c{CollectScheduleReferences(&list, &count), {}};
    if (count == 0) {
        EXPECT_EQ(list, nullptr);
    }
    for (int32_t i = 0; i < count; ++i) {
        c.references.emplace_back(list[i]);
        CoTaskMemFree(list[i]);
    }
    CoTaskMemFree(list);
    return c;
}

void CopyFixtureSchedules(const SandboxHost& host) {
    host.WriteFile(lpqPath, ReadFixture("schedules/LPQ/Schedule.csv"));
    host.WriteFile(lpnPath, ReadFixture("schedules/LPN/Schedule.csv"));
    host.WriteFile(hmx2Path, ReadFixture("schedules/HMX2/Schedule.csv"));
}

// The three files as the suite writes them: every key type, quoted fields
// with commas and doubled quotes, Japanese text, a 0xFF byte inside a field,
// last lines without a line feed, and three kinds of header line.
TEST_F(ScheduleTest, CollectsTheReferencesOfTheJavaWrittenSchedules) {
    CopyFixtureSchedules(host);
    Collected c = Collect();
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.references, Lines(ReadFixture("schedules/references.txt")));
    // LPQ's short header fails (message 7 only); LPN's header has a column
    // name in field 23 (message 13, then message 6); HMX2's is empty there.
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{messageTR, Message13("0x0000000d"), messageTRP}));
}

TEST_F(ScheduleTest, FilesAreReadInTheirOrderAndMissingOnesAreSilent) {
    std::string hmx2 = ReadFixture("schedules/HMX2/Schedule.csv");
    host.WriteFile(hmx2Path, hmx2);
    std::string a = sealing::ScheduleField("first");
    host.WriteFile(lpqPath, std::string(22, ',') + a + "\r\n" + std::string(22, ',') + sealing::ScheduleField("second"));
    Collected c = Collect();
    EXPECT_EQ(c.result, 0);
    std::vector<std::string> expected{"first", "second"};
    for (size_t i = 8; i < 12; ++i) expected.push_back(Lines(ReadFixture("schedules/references.txt"))[i]);
    EXPECT_EQ(c.references, expected);
    EXPECT_TRUE(host.LogTexts().empty());
}

// A file that is there but cannot be opened (held without read sharing, a
// directory in its place) leaves the collection incomplete and says so; an
// absent file, a missing edition folder and malformed records do not.
TEST_F(ScheduleTest, AFileThatCannotBeReadLeavesTheCollectionIncomplete) {
    const std::string good = std::string(22, ',') + sealing::ScheduleField("first") + "\r\n";
    const std::string unreadable = "The schedule file could not be read.[";
    struct Case {
        const char* name;
        bool lpnDirectory;
        long failingOpen;  // 0: none; else the nth fopen fails with a sharing violation
        bool complete;
        std::vector<std::string> log;
    } cases[] = {
        {"all there", false, 0, true, {}},
        {"LPQ refused", false, 1, false, {unreadable + lpqPath + "]", messageTR}},
        {"HMX2 refused", false, 3, false, {unreadable + hmx2Path + "]", messageQG}},
        {"LPN a directory", true, 0, false, {unreadable + lpnPath + "]", messageTRP}},
    };
    for (const Case& c : cases) {
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        fresh.WriteFile(lpqPath, good);
        fresh.WriteFile(hmx2Path, good);
        if (c.lpnDirectory) fresh.MakeDirectory(lpnPath);
        if (c.failingOpen) {
            ASSERT_TRUE(SandboxFailCall("fopen", c.failingOpen, ERROR_SHARING_VIOLATION));
        }
        char** list = nullptr;
        int32_t count = 0;
        bool complete = !c.complete;
        EXPECT_EQ(CollectScheduleReferences(&list, &count, &complete), 0) << c.name;
        ReleaseScheduleReferences(list, count);
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_EQ(fresh.LogTexts(), c.log) << c.name;
    }
    // Nothing there at all, or records that cannot be unwrapped: complete.
    SandboxHost fresh;
    fresh.WriteSuiteRegistry();
    fresh.WriteFile(lpnPath, "too,few,fields\r\n");
    char** list = nullptr;
    int32_t count = 0;
    bool complete = false;
    EXPECT_EQ(CollectScheduleReferences(&list, &count, &complete), 0);
    EXPECT_TRUE(complete);
}

TEST_F(ScheduleTest, NoScheduleFileGivesAnEmptyList) {
    Collected c = Collect();
    EXPECT_EQ(c.result, 0);
    EXPECT_TRUE(c.references.empty());
    EXPECT_TRUE(host.LogTexts().empty());
}

TEST_F(ScheduleTest, EmptyReferenceFieldsAreSkippedSilently) {
    host.WriteFile(lpqPath, std::string(22, ',') + "\r\n" + std::string(24, ',') + "\r\n" +
                                std::string(22, ',') + "\"\"\r\n" + std::string(22, ','));
    Collected c = Collect();
    EXPECT_TRUE(c.references.empty());
    EXPECT_TRUE(host.LogTexts().empty());
}

// Each broken record logs 13 at once; the file's message follows once, after
// the file; good records of the same file still count.
TEST_F(ScheduleTest, BrokenRecordsAreReportedAndTheRestCollected) {
    std::vector<std::string> broken = Lines(ReadFixture("schedules/broken.txt"));
    std::string field22 = std::string(22, ',');
    host.WriteFile(lpnPath, field22 + Columns(broken[0])[2] + "\r\n" +     // layer 1 without a separator
                                field22 + sealing::ScheduleField("kept") + "\r\n" +
                                "too,few,fields\r\n" +                       // fails without message 13
                                "\r\n" +                                     // an empty line fails too
                                field22 + Columns(broken[3])[2] + "\r\n");   // layer 2 sealed with type 2
    // HMX2 is missing, so message 8 is not logged.
    Collected c = Collect();
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.references, std::vector<std::string>{"kept"});
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{Message13("0x8004021a"), Message13("0x0000020c"), messageTRP}));
}

TEST_F(ScheduleTest, EachFileReportsItsOwnMessage) {
    const std::string bad = std::string(22, ',') + "not base64\n";
    host.WriteFile(lpqPath, bad);
    host.WriteFile(hmx2Path, bad + bad);
    Collected c = Collect();
    EXPECT_TRUE(c.references.empty());
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{Message13("0x0000000d"), messageTR, Message13("0x0000000d"),
                                                         Message13("0x0000000d"), messageQG}));
}

TEST_F(ScheduleTest, AMissingInstallationDirectoryIsReported) {
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
    CopyFixtureSchedules(host);
    char** list = reinterpret_cast<char**>(8);
    int32_t count = 5;
    bool complete = true;
    EXPECT_EQ(CollectScheduleReferences(&list, &count, &complete), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(complete);
    EXPECT_EQ(list, reinterpret_cast<char**>(8));  // not written
    EXPECT_EQ(count, 5);
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{"Install path acquisition error.[0x00000002]"}));

    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"Other\"=\"x\"\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
    EXPECT_EQ(CollectScheduleReferences(&list, &count), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(count, 5);
}

// A schedule path that would not fit in 260 bytes is not read: message 15
// with ERROR_FILENAME_EXCED_RANGE for each such file.
TEST_F(ScheduleTest, PathsTooLongAreSkippedAndReported) {
    // "\Master\LPQ\Schedule.csv" and its LPN sibling take 24 bytes and the
    // terminator one, so 235 bytes of directory is the most that fits; the
    // HMX2 path is one byte longer.
    std::string dir = "C:\\" + std::string(120, 'd') + "\\" + std::string(235 - 124, 'e');
    ASSERT_EQ(dir.size(), 235u);
    std::string escaped = "C:\\\\" + std::string(120, 'd') + "\\\\" + std::string(235 - 124, 'e');
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=\"" + escaped +
                       "\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
    const std::string record = std::string(22, ',') + sealing::ScheduleField("fits") + "\n";
    host.WriteFile(dir + "\\Master\\LPQ\\Schedule.csv", record);
    host.WriteFile(dir + "\\Master\\LPN\\Schedule.csv", record);
    host.WriteFile(dir + "\\Master\\HMX2\\Schedule.csv", record);
    Collected c = Collect();
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.references, (std::vector<std::string>{"fits", "fits"}));
    EXPECT_EQ(host.LogTexts(), std::vector<std::string>{"Install path acquisition error.[0x000000ce]"});

    std::string longer = escaped + "f";
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=\"" + longer +
                       "\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
    c = Collect();
    EXPECT_TRUE(c.references.empty());
    EXPECT_EQ(host.LogTexts().size(), 4u);
}

// Running out of task memory at any allocation of the list raises
// std::bad_alloc with ERROR_NOT_ENOUGH_MEMORY as the last error; whatever was
// collected is released (AddressSanitizer checks for leaks).
TEST_F(ScheduleTest, RunningOutOfTaskMemoryRaisesBadAlloc) {
    CopyFixtureSchedules(host);
    const size_t references = Lines(ReadFixture("schedules/references.txt")).size();
    for (long nth = 1; nth <= static_cast<long>(2 * references); ++nth) {
        ASSERT_TRUE(SandboxFailCall("TaskMemory", nth, ERROR_NOT_ENOUGH_MEMORY));
        SetLastError(0);
        char** list = nullptr;
        int32_t count = 0;
        EXPECT_THROW(CollectScheduleReferences(&list, &count), std::bad_alloc) << nth;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << nth;
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
    }
    ASSERT_TRUE(SandboxFailCall("TaskMemory", static_cast<long>(2 * references + 1), ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(Collect().references.size(), references);
    SandboxClearFailures();
}

// ---- The run driver with schedules present --------------------------------------

const std::string expirex = HOSTCARE_EXPIREX_PATH;
const std::string begins = "The ticket deletion begins. ";
const std::string ended = "The ticket deletion ended. ";

TEST_F(ScheduleTest, TheRunCollectsTheSchedulesAndGoesOn) {
    host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nTomcat=0\r\n");
    host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\auth");
    host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\master");
    CopyFixtureSchedules(host);
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{begins, messageTR, Message13("0x0000000d"), messageTRP, ended}));
}

// An allocation failure inside the collection reaches the driver's handler:
// message 9 with ERROR_NOT_ENOUGH_MEMORY, which is also the exit code, and
// message 2 still follows. LPQ's four references take eight allocations; the
// ninth, for LPN's first reference, fails before LPN's message is due.
TEST_F(ScheduleTest, RunningOutOfMemoryEndsTheRunThroughItsHandler) {
    host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nTomcat=0\r\n");
    CopyFixtureSchedules(host);
    ProgramRun run = RunProgram(expirex, {}, {"HOSTCARE_SANDBOX_FAIL=TaskMemory:9:8"});
    EXPECT_EQ(run.exitStatus, 8) << run.standardError;
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{begins, messageTR, Message13("0x0000000d"),
                                                         "Exception Error!! [0x00000008]", ended}));
}

}  // namespace
