// The child programs and the timed wait, in process on a sandbox host.
#include "maintenance/child_programs.h"
#include "maintenance/log_writers.h"
#include "maintenance/messages.h"
#include "night_host.h"
#include "platform/sandbox/sandbox_test_hooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fixture: a NightHost plus the maintenance settings loaded from it. SetUp loads them and TearDown
// releases them, so a test that rewrites the ini must release them before loading again (see
// CommandLinesKeepTheirArguments).
class ChildProgramsTest : public ::testing::Test {
protected:
    // loadSettings returns 0 on success. ASSERT stops the test at once, since every call below
    // reads these settings.
    void SetUp() override { ASSERT_EQ(loadSettings(settings), 0u); }
    void TearDown() override { releaseSettings(settings); }

    NightHost host;
    MaintenanceSettings settings{};
};

// Each case writes a child program that exits with the given code. The call under test returns 1
// on exit code 0. On any other code it returns 0 and writes one status record carrying that code.
TEST_F(ChildProgramsTest, ScheduleProgramsAndCommandsJudgeTheExitCode) {
    struct Case {
        const char* path;
        const char* name;
        int exitCode;
        // std::function holds both the plain schedule functions and the lambdas that bind
        // runBatchCommand's command index (0 stop, 1 start).
        std::function<int(const MaintenanceSettings&)> run;
        int result;
        std::vector<StatusRecord> records;
    } cases[] = {
        {"C:\\Suite\\JobPause.exe", "JobPause", 0, pauseSchedules, 1, {}},
        {"C:\\Suite\\JobPause.exe", "JobPause", 2, pauseSchedules, 0,
         {Record(hostcareText(TEXT_SCHEDULE_RUNNING), 2)}},
        {"C:\\Suite\\JobResume.exe", "JobResume", 0, resumeSchedules, 1, {}},
        {"C:\\Suite\\JobResume.exe", "JobResume", 255, resumeSchedules, 0,
         {Record(hostcareText(TEXT_SCHEDULE_RESUME_FAILED), 255)}},
        {"C:\\Suite\\bin\\SuiteStop.exe", "stop", 0, [](const MaintenanceSettings& s) { return runBatchCommand(s, 0); },
         1, {}},
        {"C:\\Suite\\bin\\SuiteStop.exe", "stop", 1, [](const MaintenanceSettings& s) { return runBatchCommand(s, 0); },
         0, {Record(hostcareText(TEXT_OTHER_ERROR), 1, ">>BatchStart")}},
        {"C:\\Suite\\bin\\SuiteStart.exe", "start", 0,
         [](const MaintenanceSettings& s) { return runBatchCommand(s, 1); }, 1, {}},
        {"C:\\Suite\\bin\\SuiteStart.exe", "start", 9,
         [](const MaintenanceSettings& s) { return runBatchCommand(s, 1); }, 0,
         {Record(hostcareText(TEXT_OTHER_ERROR), 9, ">>BatchStart")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.exitCode));
        // Clearing the status file and the night list lets each case see only its own records and
        // child runs.
        host.Remove("C:\\Suite\\log\\Hostcare.csv");
        host.Remove("C:\\Suite\\night.txt");
        host.WriteChild(c.path, c.name, c.exitCode);
        EXPECT_EQ(c.run(settings), c.result);
        EXPECT_EQ(host.StatusRecords(), c.records);
        // Exactly one night line shows the child ran once, whether it succeeded or failed.
        EXPECT_EQ(host.Night().size(), 1u);
        // No process or thread handle may survive a run, on success or failure.
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
    }
}

// A child whose end or exit code cannot be read has failed, with the last
// error as the record's code; JobPause's schedules are let go at once, as
// JobPause may have held them.
TEST_F(ChildProgramsTest, AChildWhoseEndCannotBeReadFails) {
    const char* other = hostcareText(TEXT_OTHER_ERROR);
    const char* resumeFailed = hostcareText(TEXT_SCHEDULE_RESUME_FAILED);
    auto stop = [](const MaintenanceSettings& s) { return runBatchCommand(s, 0); };
    struct Case {
        const char* call;
        DWORD error;
        std::function<int(const MaintenanceSettings&)> run;
        std::vector<std::string> night;
        std::vector<StatusRecord> records;
    } cases[] = {
        {"WaitForSingleObject", 6, pauseSchedules, {"JobPause", "JobResume"},
         {Record(other, 6, ">>JobPause WaitForSingleObject")}},
        {"GetExitCodeProcess", 5, pauseSchedules, {"JobPause", "JobResume"},
         {Record(other, 5, ">>JobPause GetExitCodeProcess")}},
        {"WaitForSingleObject", 6, resumeSchedules, {"JobResume"},
         {Record(resumeFailed, 6, ">>JobResume WaitForSingleObject")}},
        {"GetExitCodeProcess", 5, resumeSchedules, {"JobResume"},
         {Record(resumeFailed, 5, ">>JobResume GetExitCodeProcess")}},
        {"WaitForSingleObject", 6, stop, {"stop /all"}, {Record(other, 6, ">>BatchStart WaitForSingleObject")}},
        {"GetExitCodeProcess", 5, stop, {"stop /all"}, {Record(other, 5, ">>BatchStart GetExitCodeProcess")}},
    };
    for (const Case& c : cases) {
        // The parentheses make " " + night[0] a std::string first; adding two const char* pointers
        // would not compile.
        SCOPED_TRACE(c.call + (" " + c.night[0]));
        host.Remove("C:\\Suite\\log\\Hostcare.csv");
        host.Remove("C:\\Suite\\night.txt");
        // The first call of that function fails with the given last error. That error then becomes
        // the record's code, and the call's name ends the record's detail.
        ASSERT_TRUE(SandboxFailCall(c.call, 1, c.error));
        EXPECT_EQ(c.run(settings), 0);
        EXPECT_EQ(host.StatusRecords(), c.records);
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
        // A child not waited for may still be on its way.
        std::vector<std::string> night = host.Night();
        // Polls the night list up to 100 times, 50 ms apart (5 seconds at most), until all
        // expected children have written their lines.
        for (int wait = 0; wait < 100 && night.size() < c.night.size(); ++wait) {
            usleep(50000);
            night = host.Night();
        }
        // Children run on their own, so their order is not fixed; sorting matches the expected
        // lists, which are written in sorted order.
        std::sort(night.begin(), night.end());
        EXPECT_EQ(night, c.night);
    }
}

// JobResume that cannot be named or started after JobPause held the
// schedules: they stay paused, and a record says so. Without a pause before
// it, JobResume that cannot run is skipped silently.
TEST_F(ChildProgramsTest, SchedulesLeftHeldAreRecorded) {
    const char* resumeFailed = hostcareText(TEXT_SCHEDULE_RESUME_FAILED);
    // With JobResume gone, pausing still succeeds because JobPause exists. The first resume then
    // fails with a CreateProcess record, and the second returns 1 because the failed resume
    // already let go of the hold.
    host.Remove("C:\\Suite\\JobResume.exe");
    EXPECT_EQ(pauseSchedules(settings), 1);
    EXPECT_EQ(resumeSchedules(settings), 0);
    EXPECT_EQ(resumeSchedules(settings), 1);  // nothing held any more
    EXPECT_EQ(host.StatusRecords(),
              (std::vector<StatusRecord>{Record(resumeFailed, 0x8004021C, ">>JobResume CreateProcess")}));
}

TEST_F(ChildProgramsTest, MissingScheduleProgramsAreSkippedWithoutRecord) {
    host.Remove("C:\\Suite\\JobPause.exe");
    host.Remove("C:\\Suite\\JobResume.exe");
    // With neither program present both calls succeed and nothing is recorded, as no schedules
    // were ever held.
    EXPECT_EQ(pauseSchedules(settings), 1);
    EXPECT_EQ(resumeSchedules(settings), 1);
    EXPECT_TRUE(host.StatusRecords().empty());
}

TEST_F(ChildProgramsTest, CommandsThatCannotRunAreRecorded) {
    // Indexes other than 0 and 1 (here 2 and -1) are refused with a "parameter" record before
    // anything is started.
    EXPECT_EQ(runBatchCommand(settings, 2), 0);
    EXPECT_EQ(runBatchCommand(settings, -1), 0);
    host.Remove("C:\\Suite\\bin\\SuiteStart.exe");
    EXPECT_EQ(runBatchCommand(settings, 1), 0);
    // No child ran in any of the three calls, so every failure came before a process started.
    EXPECT_TRUE(host.Night().empty());
    const char* other = hostcareText(TEXT_OTHER_ERROR);
    EXPECT_EQ(host.StatusRecords(), (std::vector<StatusRecord>{Record(other, 0x8004021C, ">>BatchStart parameter"),
                                                               Record(other, 0x8004021C, ">>BatchStart parameter"),
                                                               Record(other, 0x8004021C, ">>BatchStart CreateProcess")}));
}

TEST_F(ChildProgramsTest, CommandLinesKeepTheirArguments) {
    host.WriteHostcareIni(
        "[BATCH]\r\nSTOPSERVICE=\"C:\\Suite\\bin\\SuiteStop.exe\" /services \"a b\" c\r\nSTARTSERVICE=x\r\n");
    // The settings from SetUp must be released before loading again so that the new ini is read.
    releaseSettings(settings);
    ASSERT_EQ(loadSettings(settings), 0u);
    EXPECT_EQ(runBatchCommand(settings, 0), 1);
    EXPECT_EQ(host.Night(), (std::vector<std::string>{"stop /services a b c"}));
}

time_t Now() { return time(nullptr); }

// Cases: minutes 0 or -1 fall back to sleepMinutes (0 with 3 gives 180 s, -1 with 4 gives 240 s).
// Positive minutes are used as given (10 gives 600 s, 1 gives 60 s, whatever sleepMinutes holds).
TEST_F(ChildProgramsTest, WaitLastsItsMinutesAndServesMessages) {
    struct Case {
        int minutes;
        int sleepMinutes;
        time_t seconds;
    } cases[] = {{0, 3, 180}, {-1, 4, 240}, {10, 3, 600}, {1, 3, 60}};
    for (const Case& c : cases) {
        settings.sleepMinutes = c.sleepMinutes;
        // A message that is not the quit message is dispatched and the wait goes on.
        PostThreadMessageA(GetCurrentThreadId(), 0x0400, 0, 0);
        time_t before = Now();
        waitMinutes(settings, c.minutes);
        EXPECT_EQ(Now() - before, c.seconds) << c.minutes;
    }
    EXPECT_TRUE(host.StatusRecords().empty());
    MSG message;
    // The posted message was taken off the queue in every case, and none of them wrote a record.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

// A quit message ends the wait before any time passes, even with another message queued ahead of
// it, and writes a ">>SleepTimes" record with code 0.
TEST_F(ChildProgramsTest, QuitMessageEndsTheWaitAtOnce) {
    PostThreadMessageA(GetCurrentThreadId(), 0x0400, 0, 0);
    PostQuitMessage(0);
    time_t before = Now();
    waitMinutes(settings, 10);
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(host.StatusRecords(),
              (std::vector<StatusRecord>{Record(hostcareText(TEXT_OTHER_ERROR), 0, ">>SleepTimes")}));
}

TEST_F(ChildProgramsTest, FailingWaitEndsTheWaitWithARecord) {
    // MessageWait=fail in the host ini makes the message wait fail, which ends waitMinutes with
    // the same ">>SleepTimes" record as a quit.
    host.WriteHostIni("MessageWait=fail\r\n");
    waitMinutes(settings, 10);
    EXPECT_EQ(host.StatusRecords(),
              (std::vector<StatusRecord>{Record(hostcareText(TEXT_OTHER_ERROR), 0, ">>SleepTimes")}));
}

}  // namespace
