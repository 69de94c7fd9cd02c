// The sandbox clock: time and localtime of the programs read it.
#include "sandbox_internal.h"

time_t SandboxTime(time_t* out) {
    time_t now = ::time(nullptr);
    if (out) *out = now;
    return now;
}

struct tm* SandboxLocalTime(const time_t* value) { return ::localtime(value); }
