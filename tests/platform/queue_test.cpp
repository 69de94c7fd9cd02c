// The thread message queue: posted messages, the quit message, SIGUSR1
// posting WM_QUIT, and the waits' results.
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

class QueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    SandboxHost host;
};

TEST_F(QueueTest, PostedMessagesComeOutInOrder) {
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), 0x0400, 1, 2));
    PostQuitMessage(3);
    // With both messages already queued and no handles to watch, the wait returns WAIT_OBJECT_0 at
    // once instead of running toward its 60-second timeout.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), static_cast<DWORD>(WAIT_OBJECT_0));
    MSG msg = {};
    // PM_NOREMOVE only shows the head of the queue, so the PM_REMOVE that follows must return the
    // same message.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, 0x0400u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x0400u);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 2);
    // The message has no window to go to, so dispatching it returns 0.
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    // The quit comes out after the posted message and carries PostQuitMessage's 3 in wParam.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // The test expects the id one above the caller's to name no thread, so the post fails and sets
    // ERROR_INVALID_THREAD_ID.
    EXPECT_FALSE(PostThreadMessageA(GetCurrentThreadId() + 1, 0x0400, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(QueueTest, SignalEndsAWaitWithAQuitMessage) {
    // Real time: the wait would last a minute; the signal ends it.
    std::thread sender([] {
        usleep(50000);
        kill(getpid(), SIGUSR1);
    });
    DWORD rc = MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT);
    // The thread is joined before any check, so a failed expectation never leaves it running past
    // the test.
    sender.join();
    EXPECT_EQ(rc, static_cast<DWORD>(WAIT_OBJECT_0));
    MSG msg = {};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// SIGUSR1 is raised before the Sleep. Under the instant clock speed the one-second Sleep and the
// 180-second timeout cost no real time. The later wait must still find the quit the signal queued.
TEST_F(QueueTest, SignalDuringSleepIsKeptForTheNextLook) {
    host.WriteHostIni("[Clock]\r\nSpeed=instant\r\n");
    raise(SIGUSR1);
    Sleep(1000);  // not a message wait: the quit waits in the queue
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 180000, QS_ALLINPUT), static_cast<DWORD>(WAIT_OBJECT_0));
    MSG msg = {};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

// A null handle in the array fails the wait. MessageWait=fail in the host ini then fails a wait
// that has no handles at all.
TEST_F(QueueTest, WaitFailures) {
    HANDLE handles[1] = {nullptr};
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 10, QS_ALLINPUT), WAIT_FAILED);
    host.WriteHostIni("[Host]\r\nMessageWait=fail\r\n");
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_FAILED);
}

TEST_F(QueueTest, SignalToAnotherProgramEndsItsWait) {
    // The Windows path is linked to the built probe. Its output file and wait length reach it
    // through the environment set below.
    host.LinkProgram("C:\\Suite\\probe.exe", HOSTCARE_PROBE_PATH);
    std::string output = host.root() + "/probe.out";
    setenv("PROBE_OUTPUT", output.c_str(), 1);
    setenv("PROBE_WAIT_MS", "60000", 1);
    char line[] = "C:\\Suite\\probe.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                               nullptr, &startup, &info));
    // The variables are removed once the child has started, so later tests do not inherit them.
    unsetenv("PROBE_WAIT_MS");
    unsetenv("PROBE_OUTPUT");
    auto report = [&] {
        std::ifstream in(output);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The loop polls every 10 ms, for up to 1000 tries (about ten seconds), until the probe writes
    // ready=1. This way the signal lands during its wait and not before it.
    for (int i = 0; i < 1000 && report().find("ready=1") == std::string::npos; ++i) usleep(10000);
    kill(static_cast<pid_t>(info.dwProcessId), SIGUSR1);
    WaitForSingleObject(info.hProcess, INFINITE);
    // 99 is a sentinel: if GetExitCodeProcess writes nothing, the comparison with 0 below fails.
    DWORD exitCode = 99;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(exitCode, 0u);
    // The report must show the probe's wait result as 0 and the message it took as 18. The whole
    // report is printed when the check fails.
    EXPECT_NE(report().find("wait=0\nmessage=18\n"), std::string::npos) << report();
}

}  // namespace
