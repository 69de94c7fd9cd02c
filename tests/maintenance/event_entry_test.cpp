// Event log entries of Hostcare: what reaches the event log library, and
// where its stand-in keeps it (Hostcare.log in LogRoot).
#include "maintenance/log_writers.h"
#include "maintenance/messages.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The head followed by the piece, times times.
std::string Repeat(const char* head, const std::string& piece, int times) {
    std::string text(head);
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

class EventEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.WriteSuiteRegistry();
        host.WriteHostIni("[Host]\r\nComputerName=SUITESV01\r\n"
                          "[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:10:07\r\n");
    }
    SandboxHost host;
};

TEST_F(EventEntryTest, EntryCarriesIdCodeSourceLocationAndText) {
    const char* begin = hostcareText(TEXT_RESTART_BEGIN);
    writeEventLogEntry(EVENT_ID_INFORMATION, 0, 34, HOSTCARE_SOURCE_NAME, begin);
    writeEventLogEntry(EVENT_ID_FAILURE, 0x8004021A, 39, HOSTCARE_SOURCE_NAME, hostcareText(TEXT_RESTART_FAILED));
    std::string log = host.ReadFile("C:\\Suite\\log\\Hostcare.log");
    EXPECT_EQ(log, std::string("2007/03/05 02:10:07\tHostcare\tevent 1090999\tcode 0x00000000\tHostcare:34\t"
                               "SUITESV01\tHostcare<< ") +
                       begin + "\r\n" +
                       "2007/03/05 02:10:07\tHostcare\tevent 50050001\tcode 0x8004021a\tHostcare:39\t"
                       "SUITESV01\tHostcare<< " +
                       hostcareText(TEXT_RESTART_FAILED) + "\r\n");
}

// A file system that fills during an entry's write (a limit on the file's
// size stands in for it): what was written is taken back, so the log ends
// where it ended and the next entry starts a line of its own.
TEST_F(EventEntryTest, AnEntryCutShortIsTakenBack) {
    const char* const log = "C:\\Suite\\log\\Hostcare.log";
    const char* text = hostcareText(TEXT_RESTART_FAILED);
    const std::string earlier = "earlier entry\r\n";
    const std::string entry = std::string("2007/03/05 02:10:07\tHostcare\tevent 50050001\tcode 0x00000000\t"
                                          "Hostcare:39\tSUITESV01\tHostcare<< ") +
                              text + "\r\n";
    for (size_t room : {size_t{0}, size_t{1}, size_t{20}, entry.size() - 1}) {
        host.WriteFile(log, earlier);
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {earlier.size() + room, earlier.size() + room};
            setrlimit(RLIMIT_FSIZE, &limit);
            writeEventLogEntry(EVENT_ID_FAILURE, 0, 39, HOSTCARE_SOURCE_NAME, text);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(host.ReadFile(log), earlier) << room;
        writeEventLogEntry(EVENT_ID_FAILURE, 0, 39, HOSTCARE_SOURCE_NAME, text);
        EXPECT_EQ(host.ReadFile(log), earlier + entry) << room;
    }
}

TEST_F(EventEntryTest, LongTextsAreCutOnACharacterBoundary) {
    const std::string prefix = "Hostcare<< ";  // 11 bytes
    const std::string wide = "\x82\xa0";        // あ, two bytes
    struct Case {
        const char* name;
        std::string text;
        std::string entry;
    } cases[] = {
        {"3000 single bytes", std::string(3000, 'a'), prefix + std::string(2036, 'a')},
        {"exactly the limit", std::string(2036, 'b'), prefix + std::string(2036, 'b')},
        // 11 + 1 + 2k bytes: the character at bytes 2046 and 2047 would be
        // cut in half at 2047, so it is left out whole.
        {"a cut inside a character", Repeat("x", wide, 1500), prefix + Repeat("x", wide, 1017)},
        {"half-width katakana are single bytes", std::string(3000, '\xb1'), prefix + std::string(2036, '\xb1')},
    };
    for (const Case& c : cases) {
        std::remove(host.HostPath("C:\\Suite\\log\\Hostcare.log").c_str());
        writeEventLogEntry(EVENT_ID_WARNING, 0, 1, HOSTCARE_SOURCE_NAME, c.text.c_str());
        std::vector<std::string> texts = host.LogTexts("Hostcare");
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].size(), c.entry.size()) << c.name;
        EXPECT_TRUE(texts[0] == c.entry) << c.name;  // the texts are too long to show
        EXPECT_LE(texts[0].size(), EVENT_TEXT_LIMIT) << c.name;
    }
}

TEST_F(EventEntryTest, ComputerNameFallsBackToTheHostName) {
    host.WriteHostIni("");
    writeEventLogEntry(EVENT_ID_INFORMATION, 0, 147, HOSTCARE_SOURCE_NAME, "end");
    std::string log = host.ReadFile("C:\\Suite\\log\\Hostcare.log");
    char name[256];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_NE(log.find(std::string("\tHostcare:147\t") + name + "\tHostcare<< end\r\n"), std::string::npos) << log;
}

}  // namespace
