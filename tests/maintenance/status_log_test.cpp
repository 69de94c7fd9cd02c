// Status records in Hostcare.csv: the line byte for byte, the rotation into
// numbered generations, and the cases in which no record can be written.
#include "maintenance/log_writers.h"
#include "maintenance/messages.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char LOG_DIR[] = "C:\\Suite\\log";
const char CSV[] = "C:\\Suite\\log\\Hostcare.csv";
// Every record of these tests is written at this instant.
const char STAMP[] = "\"2007/03/05 02:10:07\",";

class StatusLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.WriteSuiteRegistry();
        host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:10:07\r\n");
    }
    void TearDown() override { EXPECT_EQ(SandboxOpenHandleCount(), 0u); }

    // The files of the log directory: "" for Hostcare.csv, ".1" and so on.
    std::map<std::string, std::string> LogFiles() {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(host.HostPath(LOG_DIR))) {
            std::string name = entry.path().filename().string();
            if (name.compare(0, 12, "Hostcare.csv") != 0) continue;
            files[name.substr(12)] = host.ReadFile(std::string(LOG_DIR) + "\\" + name);
        }
        return files;
    }

    SandboxHost host;
};

TEST_F(StatusLogTest, LineHoldsTheFieldsByteForByte) {
    std::string otherError = hostcareText(TEXT_OTHER_ERROR);
    struct Case {
        const char* message;
        DWORD code;
        const char* detail;
        std::string line;
    } cases[] = {
        {otherError.c_str(), 1001, "SCManager Open Error.",
         std::string(STAMP) + "\"" + otherError + "\",\"0x000003e9\",\"SCManager Open Error.\",\r\n"},
        {"say \"hi\"", 0x8004021A, "", std::string(STAMP) + "\"say \"\"hi\"\"\",\"0x8004021a\",\"\",\r\n"},
        {"", 0xFFFFFFFF, "\"", std::string(STAMP) + "\"\",\"0xffffffff\",\"\"\"\",\r\n"},
        {"two\r\nlines", 0, "a,b", std::string(STAMP) + "\"two\r\nlines\",\"0x00000000\",\"a,b\",\r\n"},
        {nullptr, 7, nullptr, std::string(STAMP) + "\"\",\"0x00000007\",\"\",\r\n"},
    };
    for (const Case& c : cases) {
        host.WriteFile(CSV, "");
        writeStatusRecord(100, 5, c.message, c.code, c.detail);
        EXPECT_EQ(host.ReadFile(CSV), c.line) << c.line;
    }
}

TEST_F(StatusLogTest, LongFieldsGrowTheLine) {
    std::string detail(5000, 'd');
    detail[10] = '"';
    writeStatusRecord(100, 5, "m", 0, detail.c_str());
    std::string doubled = detail.substr(0, 10) + "\"\"" + detail.substr(11);
    EXPECT_EQ(host.ReadFile(CSV), std::string(STAMP) + "\"m\",\"0x00000000\",\"" + doubled + "\",\r\n");
}

TEST_F(StatusLogTest, RecordsAreAppendedWithoutHeader) {
    host.WriteFile(CSV, "earlier\r\n");
    writeStatusRecord(100, 5, "a", 1, "");
    writeStatusRecord(100, 5, "b", 2, "");
    EXPECT_EQ(host.ReadFile(CSV), std::string("earlier\r\n") + STAMP + "\"a\",\"0x00000001\",\"\",\r\n" + STAMP +
                                      "\"b\",\"0x00000002\",\"\",\r\n");
}

TEST_F(StatusLogTest, RotationBySizeAndGeneration) {
    const std::string line = std::string(STAMP) + "\"m\",\"0x00000000\",\"\",\r\n";
    const std::string fill = std::string(1020 - line.size(), 'x');       // with the line: 1020 bytes
    const std::string exact = std::string(1000 - line.size(), 'x');      // with the line: 1000 bytes
    const int unknown = STATUS_ROTATION_UNKNOWN;
    struct Case {
        const char* name;
        int rotSize;
        int generation;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;  // "@" stands for the record's line
    } cases[] = {
        {"over the size, generation 3", 1, 3, {{"", fill}, {".1", "one"}, {".2", "two"}},
         {{"", ""}, {".1", fill + "@"}, {".2", "one"}}},
        {"exactly the size", 1, 3, {{"", exact}, {".1", "one"}}, {{"", exact + "@"}, {".1", "one"}}},
        {"generation 1", 1, 1, {{"", fill}}, {{"", ""}}},
        {"generation 0", 1, 0, {{"", fill}}, {{"", ""}}},
        {"rotation size 0", 0, 2, {{".1", "one"}}, {{"", ""}, {".1", "@"}}},
        {"rotation size 0, generation 0", 0, 0, {}, {{"", ""}}},
        {"no file yet, generation 2", 0, 2, {}, {{"", ""}, {".1", "@"}}},
        // The lowest gap takes the file above it; nothing is dropped while
        // there is a gap, also after a rotation cut off before the current
        // file moved (the oldest generation was kept).
        {"gaps among the generations", 0, 4, {{"", "c"}, {".2", "two"}}, {{"", ""}, {".1", "c@"}, {".2", "two"}}},
        {"a rotation cut off before the current file moved", 0, 4, {{"", "c"}, {".2", "one"}, {".3", "three"}},
         {{"", ""}, {".1", "c@"}, {".2", "one"}, {".3", "three"}}},
        {"no gap: the oldest is dropped", 0, 4, {{"", "c"}, {".1", "one"}, {".2", "two"}, {".3", "three"}},
         {{"", ""}, {".1", "c@"}, {".2", "one"}, {".3", "two"}}},
        {"the youngest generation missing", 0, 3, {{"", "c"}, {".2", "one"}}, {{"", ""}, {".1", "c@"}, {".2", "one"}}},
        {"two missing below the oldest", 0, 4, {{"", "c"}, {".3", "one"}}, {{"", ""}, {".1", "c@"}, {".3", "one"}}},
        {"one missing in the middle", 0, 4, {{"", "c"}, {".1", "one"}, {".3", "two"}},
         {{"", ""}, {".1", "c@"}, {".2", "one"}, {".3", "two"}}},
        {"rotation size unknown", unknown, 0, {{"", fill}}, {{"", fill + "@"}}},
        {"generation unknown", 0, unknown, {{"", "c"}}, {{"", "c@"}}},
        {"a large rotation size", 5000000, 2, {{"", fill}}, {{"", fill + "@"}}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(host.HostPath(LOG_DIR));
        host.MakeDirectory(LOG_DIR);
        for (const auto& [suffix, content] : c.before) host.WriteFile(std::string(CSV) + suffix, content);
        writeStatusRecord(c.rotSize, c.generation, "m", 0, "");
        std::map<std::string, std::string> expected;
        for (auto [suffix, content] : c.after) {
            size_t at = content.find('@');
            if (at != std::string::npos) content.replace(at, 1, line);
            expected[suffix] = content;
        }
        EXPECT_EQ(LogFiles(), expected) << c.name;
    }
}

TEST_F(StatusLogTest, GenerationsStopAtNinetyNine) {
    for (int n = 1; n <= 99; ++n) host.WriteFile(std::string(CSV) + "." + std::to_string(n), std::to_string(n));
    writeStatusRecord(0, 500, "m", 0, "");
    std::map<std::string, std::string> files = LogFiles();
    EXPECT_EQ(files[".99"], "98");
    EXPECT_EQ(files.count(".100"), 0u);
    EXPECT_EQ(files[""], "");
    EXPECT_EQ(files[".1"].substr(0, strlen(STAMP)), STAMP);
}

TEST_F(StatusLogTest, FailedRotationKeepsTheRecords) {
    // The oldest generation cannot be removed (a directory stands in its
    // place), so the current file cannot move: it keeps its records.
    host.MakeDirectory(std::string(CSV) + ".1");
    host.WriteFile(CSV, "c");
    writeStatusRecord(0, 2, "m", 0, "");
    EXPECT_EQ(host.ReadFile(CSV), "c" + std::string(STAMP) + "\"m\",\"0x00000000\",\"\",\r\n");
    std::filesystem::remove(host.HostPath(std::string(CSV) + ".1"));

    // A reader holding the file open without delete sharing: the file can be
    // appended to but not renamed, as on Windows.
    HANDLE reader = CreateFileA(CSV, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    writeStatusRecord(0, 2, "n", 0, "");
    CloseHandle(reader);
    EXPECT_NE(host.ReadFile(CSV).find("\"n\""), std::string::npos);
    EXPECT_FALSE(host.Exists(std::string(CSV) + ".1"));
}

// A disk that fills during the write: the record is taken back whole, so the
// file ends where it ended before (not in half a Shift-JIS character), and
// the next record starts a line of its own.
TEST_F(StatusLogTest, ARecordCutShortIsTakenBack) {
    std::string message = hostcareText(TEXT_OTHER_ERROR);  // Shift-JIS, double-byte characters first
    std::string line = std::string(STAMP) + "\"" + message + "\",\"0x00000001\",\"\",\r\n";
    struct Case {
        const char* name;
        DWORD error;
        DWORD part;  // bytes that reach the file before the failure
    } cases[] = {
        {"nothing written", ERROR_DISK_FULL, 0},
        {"half a character", ERROR_DISK_FULL, static_cast<DWORD>(strlen(STAMP) + 2)},
        {"all but the line end", ERROR_DISK_FULL, static_cast<DWORD>(line.size() - 1)},
        {"another failure", ERROR_ACCESS_DENIED, 5},
    };
    for (const Case& c : cases) {
        host.WriteFile(CSV, "earlier\r\n");
        ASSERT_TRUE(SandboxFailCall("WriteFile", 1, c.error, c.part));
        writeStatusRecord(0, 3, message.c_str(), 1, "");
        EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"", "earlier\r\n"}})) << c.name;
        writeStatusRecord(100, 3, message.c_str(), 1, "");
        EXPECT_EQ(host.ReadFile(CSV), "earlier\r\n" + line) << c.name;
    }
}

// While a reader holds the current file without delete sharing it cannot
// move: the records are appended to it and every generation stays as it is,
// however many records come. Once the reader lets go, the file rotates.
TEST_F(StatusLogTest, ACurrentFileThatCannotMoveKeepsEveryGeneration) {
    const std::string line = std::string(STAMP) + "\"m\",\"0x00000000\",\"\",\r\n";
    host.WriteFile(CSV, "current");
    host.WriteFile(std::string(CSV) + ".1", "one");
    host.WriteFile(std::string(CSV) + ".2", "two");
    HANDLE reader = CreateFileA(CSV, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    for (int record = 0; record < 3; ++record) writeStatusRecord(0, 3, "m", 0, "");
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{
                              {"", "current" + line + line + line}, {".1", "one"}, {".2", "two"}}));
    CloseHandle(reader);
    writeStatusRecord(0, 3, "m", 0, "");
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{
                              {"", ""}, {".1", "current" + line + line + line + line}, {".2", "one"}}));
}

// The generations oldest first, each file's content one after the other:
// with nothing lost, every record ever written in the order written.
std::string OldestFirst(const std::map<std::string, std::string>& files) {
    std::string all;
    for (int n = 99; n >= 1; --n) {
        auto at = files.find("." + std::to_string(n));
        if (at != files.end()) all += at->second;
    }
    auto current = files.find("");
    if (current != files.end()) all += current->second;
    return all;
}

// A rotation that stopped half-way because the move of the current file
// was refused leaves a gap below the generation that moved up; the next
// rotation closes it and drops none of them (the gaps of the table above
// show the same for gaps made by hand).
TEST_F(StatusLogTest, AGapLeftByAStoppedRotationLosesNoGeneration) {
    const std::string line = std::string(STAMP) + "\"m\",\"0x00000000\",\"\",\r\n";
    const std::string fill = std::string(1020 - line.size(), 'x');
    host.WriteFile(CSV, fill);
    host.WriteFile(std::string(CSV) + ".1", "one");
    host.WriteFile(std::string(CSV) + ".2", "two");
    ASSERT_TRUE(SandboxFailCall("MoveFileA", 2, ERROR_ACCESS_DENIED));
    writeStatusRecord(1, 3, "m", 0, "");
    writeStatusRecord(1, 3, "m", 0, "");
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"", ""}, {".1", fill + line + line}, {".2", "one"}}));
}

// The program ended (kill -9) right before each call of the rotation in turn:
// the next record finds the generations as they were left and loses none of
// them but the oldest, which the rotation drops anyway.
TEST_F(StatusLogTest, ARotationCutOffAtAnyStepLosesNoGeneration) {
    const std::string line = std::string(STAMP) + "\"m\",\"0x00000000\",\"\",\r\n";
    const std::string fill = std::string(1020 - line.size(), 'x');
    const char* const calls[] = {"CreateFileA", "SetFilePointer", "WriteFile", "GetFileSize",
                                 "GetFileAttributesExA", "DeleteFileA", "MoveFileA"};
    int cutOff = 0;
    for (const char* call : calls) {
        for (long nth = 1;; ++nth) {
            std::filesystem::remove_all(host.HostPath(LOG_DIR));
            host.MakeDirectory(LOG_DIR);
            host.WriteFile(CSV, fill);
            host.WriteFile(std::string(CSV) + ".1", "one");
            host.WriteFile(std::string(CSV) + ".2", "two");
            pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                SandboxBeforeCall(call, nth, [] { raise(SIGKILL); });
                writeStatusRecord(1, 3, "m", 0, "");
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (!WIFSIGNALED(status)) break;  // the record was written with fewer calls than nth
            ++cutOff;
            std::string where = std::string(call) + " " + std::to_string(nth);
            writeStatusRecord(1, 3, "m", 0, "");
            std::string all = OldestFirst(LogFiles());
            if (all.compare(0, 3, "two") == 0) all.erase(0, 3);
            // The record of the run cut off is there when its write was made.
            EXPECT_TRUE(all == "one" + fill + line + line || all == "one" + fill + line) << where << ": " << all;
        }
    }
    EXPECT_GE(cutOff, 10);
}

TEST_F(StatusLogTest, NoRecordWithoutUsableLogRoot) {
    std::string longRoot = "C:";
    while (longRoot.size() < 250) longRoot += "\\" + std::string(40, 'l');
    longRoot.resize(250);
    std::string fullRoot = "C:";
    while (fullRoot.size() < 300) fullRoot += "\\" + std::string(40, 'f');
    fullRoot.resize(260);  // fills the whole buffer, no room for a terminator
    auto escaped = [](const std::string& path) {
        std::string out;
        for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    };
    struct Case {
        const char* name;
        std::string logKey;
    } cases[] = {
        {"no LogRoot value", ""},
        {"no such directory", "\"LogRoot\"=\"C:\\\\NoSuchDir\\\\log\"\r\n"},
        {"too long for the file name", "\"LogRoot\"=\"" + escaped(longRoot) + "\"\r\n"},
        {"as long as the buffer", "\"LogRoot\"=\"" + escaped(fullRoot) + "\"\r\n"},
    };
    for (const Case& c : cases) {
        host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n" + c.logKey);
        host.MakeDirectory(longRoot);
        writeStatusRecord(100, 5, "m", 0, "");
        EXPECT_FALSE(host.Exists("C:\\NoSuchDir")) << c.name;  // no directory is made
        EXPECT_FALSE(host.Exists(longRoot + "\\Hostcare.csv")) << c.name;
        EXPECT_TRUE(LogFiles().empty()) << c.name;
    }
    host.WriteRegistry("");  // no key at all
    writeStatusRecord(100, 5, "m", 0, "");
    EXPECT_TRUE(LogFiles().empty());
}

TEST_F(StatusLogTest, GenerationNamesThatDoNotFitLeaveTheFileUnrotated) {
    // LogRoot + "\Hostcare.csv" takes 258 bytes: the file fits a path, its
    // generation ".1" would not.
    std::string root = "C:";
    while (root.size() < 245) root += "\\" + std::string(40, 'g');
    root.resize(245);
    std::string escaped;
    for (char c : root) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n\"LogRoot\"=\"" + escaped +
                       "\"\r\n");
    host.MakeDirectory(root);
    writeStatusRecord(0, 2, "m", 0, "");
    writeStatusRecord(0, 2, "n", 0, "");
    std::string content = host.ReadFile(root + "\\Hostcare.csv");
    EXPECT_NE(content.find("\"m\""), std::string::npos);
    EXPECT_NE(content.find("\"n\""), std::string::npos);
    EXPECT_FALSE(host.Exists(root + "\\Hostcare.csv.1"));
}

TEST_F(StatusLogTest, LogRootIsReadForEveryRecord) {
    writeStatusRecord(100, 5, "first", 0, "");
    host.MakeDirectory("C:\\Other");
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"LogRoot\"=\"C:\\\\Other\"\r\n");
    writeStatusRecord(100, 5, "second", 0, "");
    EXPECT_NE(host.ReadFile(CSV).find("first"), std::string::npos);
    EXPECT_EQ(host.ReadFile(CSV).find("second"), std::string::npos);
    EXPECT_NE(host.ReadFile("C:\\Other\\Hostcare.csv").find("second"), std::string::npos);
}

}  // namespace
