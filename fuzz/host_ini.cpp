// host.ini: the bytes of the file, then every call of the programs that reads
// it: the computer name, the drives (their [Drive X] sections) with their
// types and figures, the clock, the message wait. Whatever the file holds,
// results fit their buffers and agree with each other.
#include "fuzz/fuzz_host.h"
#include "platform/winapi.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

void ExamineComputerName() {
    char name[64];
    memset(name, 0x7f, sizeof name);
    DWORD size = 16;
    if (GetComputerNameA(name, &size)) Check(size < 16 && name[size] == '\0' && strlen(name) == size);
    Check(name[16] == 0x7f);
}

void ExamineDrives() {
    char strings[26 * 4 + 2];
    memset(strings, 0x7f, sizeof strings);
    DWORD length = GetLogicalDriveStringsA(sizeof strings - 1, strings);
    Check(length <= 26 * 4 && strings[sizeof strings - 1] == 0x7f);
    char small[5];
    memset(small, 0x7f, sizeof small);
    DWORD needed = GetLogicalDriveStringsA(3, small);
    Check(small[3] == 0x7f && small[4] == 0x7f);
    Check(length == 0 ? needed == 0 : needed == length + 1);
    for (DWORD at = 0; at + 3 < length + 1 && strings[at] != '\0'; at += 4) {
        char root[4] = {strings[at], ':', '\\', '\0'};
        UINT type = GetDriveTypeA(root);
        Check(type <= DRIVE_RAMDISK);
        ULARGE_INTEGER available, total, free;
        GetDiskFreeSpaceExA(root, &available, &total, &free);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ignored;
    std::filesystem::remove(FuzzHost() + "/clock.state", ignored);
    WriteHostFile("host.ini", data, size);
    ExamineComputerName();
    ExamineDrives();
    time_t first = time(nullptr);
    Check(first != static_cast<time_t>(-1));
    localtime(&first);
    DWORD wait = MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
    Check(wait == WAIT_TIMEOUT || wait == WAIT_FAILED || wait == WAIT_OBJECT_0);
    Check(time(nullptr) >= first);
    return 0;
}
