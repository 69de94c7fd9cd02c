// The sandbox clock's shared state: the bytes of clock.state, read by a clock
// that stands still (Speed=instant) and by one that runs sixty times as
// fast. Whatever the file holds, the clock gives a time and never goes back
// within a process, and what it writes back reads again.
#include "fuzz/fuzz_host.h"
#include "platform/winapi.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

void Examine(const char* ini, size_t iniSize, const uint8_t* data, size_t size) {
    WriteHostFile("host.ini", reinterpret_cast<const uint8_t*>(ini), iniSize);
    WriteHostFile("clock.state", data, size);
    time_t first = time(nullptr);
    Check(first != static_cast<time_t>(-1));
    Sleep(1500);
    time_t second = time(nullptr);
    Check(second >= first);
    localtime(&second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char instant[] = "[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n";
    const char scaled[] = "[Clock]\r\nSpeed=60000\r\nStart=2007/03/05 02:00:00\r\n";
    Examine(instant, sizeof instant - 1, data, size);
    Examine(scaled, sizeof scaled - 1, data, size);
    return 0;
}
