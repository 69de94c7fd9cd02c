// The thread message queue. The programs have no windows: the queue holds
// thread messages only, and the one that matters is WM_QUIT. In the sandbox
// the signal SIGUSR1 posts WM_QUIT: the handler writes one byte to a pipe
// (all it may safely do), and the queue calls turn each byte into a message.
#include "sandbox_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <deque>

namespace {

int quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
    int saved = errno;
    char byte = 'q';
    ssize_t ignored = write(quitPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

std::deque<MSG>& Queue() {
    static std::deque<MSG> queue;
    return queue;
}

DWORD MessageTime() { return static_cast<DWORD>(sandbox::ClockNowMs()); }

void Post(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg = {};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = MessageTime();
    Queue().push_back(msg);
}

// Turns the signals received so far into quit messages, in arrival order
// after what is already queued.
void TakeSignals() {
    sandbox::InstallQuitSignal();
    char bytes[64];
    ssize_t n;
    while ((n = read(quitPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) Post(WM_QUIT, 0, 0);
}

bool InRange(UINT message, UINT low, UINT high) {
    if (low == 0 && high == 0) return true;
    return message >= low && message <= high;
}

// Installed when the program starts, so that a SIGUSR1 never finds the
// default action (which would end the process).
struct InstallAtStart {
    InstallAtStart() { sandbox::InstallQuitSignal(); }
} installAtStart;

}  // namespace

namespace sandbox {

void InstallQuitSignal() {
    if (quitPipe[0] >= 0) return;
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        quitPipe[0] = quitPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace sandbox

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(syscall(SYS_gettid)); }

// Only the wait on no handles is offered. host.ini [Host] MessageWait=fail
// makes every such wait fail, to exercise the callers' failure path.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    (void)handles;
    (void)waitAll;
    if (sandbox::FailsWithLastError("MsgWaitForMultipleObjects")) return WAIT_FAILED;
    std::string setting;
    if (count != 0 || wakeMask == 0 ||
        (sandbox::HostSetting("Host", "MessageWait", setting) && _stricmp(setting.c_str(), "fail") == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    TakeSignals();
    if (!Queue().empty()) return WAIT_OBJECT_0;
    if (!sandbox::ClockWait(milliseconds, quitPipe[0])) return WAIT_TIMEOUT;
    TakeSignals();
    return WAIT_OBJECT_0;
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    (void)window;
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TakeSignals();
    std::deque<MSG>& queue = Queue();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!InRange(it->message, filterMin, filterMax)) continue;
        *message = *it;
        if (removeFlags & PM_REMOVE) queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    (void)message;  // no window procedures in these programs
    return 0;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (threadId != GetCurrentThreadId() && threadId != GetCurrentProcessId()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    Post(message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode) { Post(WM_QUIT, static_cast<WPARAM>(exitCode), 0); }
