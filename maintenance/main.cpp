#include "platform/winapi.h"
#include "run_driver.h"
#include "usage.h"

int main(int argc, char** argv) {
    // A request for help is answered before anything of a night happens;
    // every other argument is ignored.
    if (argc > 1 && IsHelpRequest(argv[1])) return printUsage();
    if (!InitApplicationFramework(GetModuleHandleA(nullptr))) return -1;
    return runMaintenance();
}
