// The sandbox clock. time, localtime, Sleep and every timed wait of the
// programs go through it. host.ini [Clock] sets how it runs:
//   Speed=1        real time (the default), Speed=60 sixty times as fast,
//   Speed=instant  the clock stands still, and each timed wait returns at
//                  once and moves it on by the wait's length;
//   Start=2007/03/05 02:00:00  where the clock starts (local time).
// Whenever the clock is not plain real time, its state lives in the file
// clock.state of the host directory, so that every process of the sandbox
// (a program and the children it starts) reads one and the same clock.
#include "sandbox_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace {

enum class Mode { Real, Scaled, Instant };

// The fastest clock host.ini may ask for, and the furthest from 1970 that a
// number of clock.state may reach (about the year 33600): within these the
// clock's arithmetic cannot overflow.
const double MAX_SPEED = 1e6;
const int64_t MAX_STATE_MS = 1000000000000000LL;

struct Config {
    Mode mode = Mode::Real;
    double speed = 1.0;
    bool hasStart = false;
    int64_t startMs = 0;
    std::string speedText, startText;  // as written, to tell a changed setting
};

// The shared state: the clock read baseMs at the monotonic instant anchorMs;
// offsetMs is what instant waits have added since.
struct State {
    std::string speedText, startText;
    int64_t baseMs = 0;
    int64_t anchorMs = 0;
    int64_t offsetMs = 0;
};

int64_t RealMs() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t MonotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Warn(const char* what, const std::string& value) {
    fprintf(stderr, "host.ini [Clock] %s=%s is not understood; ignored\n", what, value.c_str());
}

bool ParseStart(const std::string& text, int64_t& ms) {
    struct tm fields = {};
    char rest = 0;
    if (sscanf(text.c_str(), "%d/%d/%d %d:%d:%d %c", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
               &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &rest) != 6)
        return false;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    time_t t = mktime(&fields);
    if (t == static_cast<time_t>(-1)) return false;
    // Windows keeps times from 1601 to 30827; a start beyond the years 1601
    // to 9999 is not understood (and its milliseconds would not fit).
    if (t < -11644473600LL || t > 253402300799LL) return false;
    ms = static_cast<int64_t>(t) * 1000;
    return true;
}

Config ReadConfig() {
    Config config;
    std::string speed, start;
    if (sandbox::HostSetting("Clock", "Speed", speed)) {
        config.speedText = speed;
        if (_stricmp(speed.c_str(), "instant") == 0) {
            config.mode = Mode::Instant;
        } else {
            char* end = nullptr;
            double factor = strtod(speed.c_str(), &end);
            if (end != speed.c_str() && *end == '\0' && factor > 0 && factor <= MAX_SPEED) {
                config.speed = factor;
                if (factor != 1.0) config.mode = Mode::Scaled;
            } else {
                Warn("Speed", speed);
                config.speedText.clear();
            }
        }
    }
    if (sandbox::HostSetting("Clock", "Start", start)) {
        if (ParseStart(start, config.startMs)) {
            config.hasStart = true;
            config.startText = start;
            if (config.mode == Mode::Real) config.mode = Mode::Scaled;  // real pace from Start
        } else {
            Warn("Start", start);
        }
    }
    return config;
}

// A number of clock.state: the whole text an integer no further than
// MAX_STATE_MS from 0; anything else makes the state one to start afresh.
bool ParseStateNumber(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long number = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || number > MAX_STATE_MS || number < -MAX_STATE_MS) return false;
    value = number;
    return true;
}

bool ParseState(const std::string& text, State& state) {
    int found = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "speed") state.speedText = value, found |= 1;
        else if (key == "start") state.startText = value, found |= 2;
        else if (key == "base" && ParseStateNumber(value, state.baseMs)) found |= 4;
        else if (key == "anchor" && ParseStateNumber(value, state.anchorMs)) found |= 8;
        else if (key == "offset" && ParseStateNumber(value, state.offsetMs)) found |= 16;
    }
    return found == 31;
}

std::string FormatState(const State& state) {
    char numbers[128];
    snprintf(numbers, sizeof numbers, "base=%lld\nanchor=%lld\noffset=%lld\n",
             static_cast<long long>(state.baseMs), static_cast<long long>(state.anchorMs),
             static_cast<long long>(state.offsetMs));
    return "speed=" + state.speedText + "\nstart=" + state.startText + "\n" + numbers;
}

// Process-local state for a host directory that cannot hold clock.state.
State localState;
bool localStateSet = false;

State FreshState(const Config& config) {
    State state;
    state.speedText = config.speedText;
    state.startText = config.startText;
    state.baseMs = config.hasStart ? config.startMs : RealMs();
    state.anchorMs = MonotonicMs();
    return state;
}

bool Matches(const State& state, const Config& config) {
    return state.speedText == config.speedText && state.startText == config.startText &&
           state.anchorMs <= MonotonicMs();  // a larger anchor is from before a restart
}

// Reads the shared state under an exclusive lock, makes it afresh when it is
// missing or from other settings, adds addMs to its offset, and writes it
// back when it changed.
State UseState(const Config& config, int64_t addMs) {
    const char* root = sandbox::HostRoot();
    int fd = -1;
    if (root != nullptr) {
        std::string path = std::string(root) + "/clock.state";
        fd = sandbox::OpenRegularFile(path, O_RDWR | O_CREAT);
    }
    if (fd < 0) {
        if (!localStateSet || !Matches(localState, config)) localState = FreshState(config);
        localStateSet = true;
        localState.offsetMs += addMs;
        return localState;
    }
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    State state;
    bool write = addMs != 0;
    if (!ParseState(text, state) || !Matches(state, config)) {
        state = FreshState(config);
        write = true;
    }
    state.offsetMs += addMs;
    if (write) {
        std::string out = FormatState(state);
        if (ftruncate(fd, 0) == 0 && pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
            fprintf(stderr, "clock.state could not be written\n");
    }
    flock(fd, LOCK_UN);
    close(fd);
    return state;
}

int64_t NowMs(const Config& config) {
    if (config.mode == Mode::Real) return RealMs();
    State state = UseState(config, 0);
    if (config.mode == Mode::Instant) return state.baseMs + state.offsetMs;
    double elapsed = static_cast<double>(MonotonicMs() - state.anchorMs) * config.speed;
    if (elapsed > static_cast<double>(MAX_STATE_MS)) elapsed = static_cast<double>(MAX_STATE_MS);
    return state.baseMs + static_cast<int64_t>(elapsed) + state.offsetMs;
}

// Waits up to realMs milliseconds of real time (-1: no limit) for fd.
bool PollFor(int fd, int64_t realMs) {
    int64_t deadline = realMs < 0 ? 0 : MonotonicMs() + realMs;
    for (;;) {
        int timeout = -1;
        if (realMs >= 0) {
            int64_t left = deadline - MonotonicMs();
            if (left <= 0) left = 0;
            timeout = left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
        }
        struct pollfd item = {fd, POLLIN, 0};
        int rc = poll(&item, fd >= 0 ? 1 : 0, timeout);
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
        if (rc == 0 && (realMs < 0 || MonotonicMs() >= deadline)) return false;
        // interrupted by a signal, or woken early: wait on for the rest
    }
}

}  // namespace

namespace sandbox {

int64_t ClockNowMs() { return NowMs(ReadConfig()); }

bool ClockWait(DWORD milliseconds, int fd) {
    Config config = ReadConfig();
    if (milliseconds == INFINITE) return PollFor(fd, -1);
    if (config.mode == Mode::Instant) {
        if (fd >= 0 && PollFor(fd, 0)) return true;
        UseState(config, milliseconds);
        return false;
    }
    double real = static_cast<double>(milliseconds) / config.speed;
    return PollFor(fd, static_cast<int64_t>(std::ceil(real)));
}

}  // namespace sandbox

time_t SandboxTime(time_t* out) {
    int64_t ms = sandbox::ClockNowMs();
    time_t now = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    if (out) *out = now;
    return now;
}

struct tm* SandboxLocalTime(const time_t* value) { return ::localtime(value); }

void Sleep(DWORD milliseconds) { sandbox::ClockWait(milliseconds, -1); }
