#include "platform/winapi.h"
#include "night_check.h"
#include "run_driver.h"
#include "usage.h"

int main(int argc, char** argv) {
    // A request for help is answered before anything of a night happens;
    // every argument but "/check" is ignored.
    if (argc > 1 && IsHelpRequest(argv[1])) return printUsage();
    if (!InitApplicationFramework(GetModuleHandleA(nullptr))) return -1;
    // "/check" looks at tonight's night and changes nothing.
    if (argc > 1 && _mbsicmp(reinterpret_cast<const unsigned char*>(argv[1]),
                             reinterpret_cast<const unsigned char*>("/check")) == 0)
        return checkNight();
    return runMaintenance();
}
