// The sandbox clock: real time by default, faster by a factor, or instant
// (waits return at once and move the clock on), one clock for a program and
// the children it starts.
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

double RealSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class ClockTest : public ::testing::Test {
protected:
    SandboxHost host;
};

TEST_F(ClockTest, RealTimeByDefault) {
    long long real = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    time_t now = time(nullptr);
    EXPECT_LE(std::llabs(static_cast<long long>(now) - real), 2);
    EXPECT_FALSE(std::ifstream(host.root() + "/clock.state").good());  // no state for real time
}

TEST_F(ClockTest, InstantClockMovesOnByEachWait) {
    host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:10:07\r\n");
    time_t start = time(nullptr);
    struct tm* fields = localtime(&start);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->tm_year + 1900, 2007);
    EXPECT_EQ(fields->tm_mon + 1, 3);
    EXPECT_EQ(fields->tm_mday, 5);
    EXPECT_EQ(fields->tm_hour, 2);
    EXPECT_EQ(fields->tm_min, 10);
    EXPECT_EQ(fields->tm_sec, 7);

    double before = RealSeconds();
    Sleep(600000);  // ten minutes
    EXPECT_EQ(time(nullptr), start + 600);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 180000, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(time(nullptr), start + 780);
    Sleep(999);
    Sleep(1);
    EXPECT_EQ(time(nullptr), start + 781);  // milliseconds add up
    EXPECT_LT(RealSeconds() - before, 5.0);  // nothing waited for real
    EXPECT_EQ(time(nullptr), start + 781);   // and the clock stands between waits
}

TEST_F(ClockTest, ChildrenShareTheClock) {
    host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n");
    host.LinkProgram("C:\\Suite\\probe.exe", HOSTCARE_PROBE_PATH);
    std::string output = host.root() + "/probe.out";
    setenv("PROBE_OUTPUT", output.c_str(), 1);
    setenv("PROBE_SLEEP_MS", "300000", 1);

    Sleep(600000);
    time_t parentBefore = time(nullptr);
    char line[] = "C:\\Suite\\probe.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                               nullptr, &startup, &info));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    unsetenv("PROBE_SLEEP_MS");
    unsetenv("PROBE_OUTPUT");

    std::ifstream in(output);
    std::vector<long long> times;
    std::string text;
    while (std::getline(in, text))
        if (text.compare(0, 5, "time=") == 0) times.push_back(std::stoll(text.substr(5)));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], parentBefore);        // the child starts where the parent is
    EXPECT_EQ(times[1], parentBefore + 300);  // its own wait moves the one clock
    EXPECT_EQ(time(nullptr), parentBefore + 300);
}

TEST_F(ClockTest, FastClockRunsByItsFactor) {
    host.WriteHostIni("[Clock]\r\nSpeed=1000\r\nStart=2007/03/05 02:00:00\r\n");
    time_t start = time(nullptr);
    double before = RealSeconds();
    Sleep(60000);  // a minute of the clock, 60 ms of real time
    double real = RealSeconds() - before;
    time_t after = time(nullptr);
    EXPECT_GE(after - start, 60);
    EXPECT_LE(after - start, 60 + static_cast<time_t>(real * 1000) + 1);
    EXPECT_LT(real, 5.0);
}

TEST_F(ClockTest, ChangedSettingsStartTheClockAfresh) {
    host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n");
    time_t first = time(nullptr);
    Sleep(3600000);
    EXPECT_EQ(time(nullptr), first + 3600);
    host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2010/01/01 00:00:00\r\n");
    time_t second = time(nullptr);
    struct tm* fields = localtime(&second);
    EXPECT_EQ(fields->tm_year + 1900, 2010);
    EXPECT_EQ(fields->tm_hour, 0);
    EXPECT_EQ(fields->tm_min, 0);
}

}  // namespace
