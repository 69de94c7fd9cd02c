#include "platform/winapi.h"
#include "night_check.h"
#include "night_report.h"
#include "run_driver.h"
#include "usage.h"

int main(int argc, char** argv) {
    // A request for help is answered, and a mistyped "/check" or "/last"
    // refused, before anything of a night happens, wherever they stand on
    // the line.
    bool help = false, check = false, last = false;
    const char* nearMiss = nullptr;
    for (int i = 1; i < argc; ++i) {
        OptionKind kind = ClassifyOption(argv[i], "check", "last");
        if (kind == OPTION_HELP) help = true;
        if (kind == OPTION_LOOK && NamesOption(argv[i], "check")) check = true;
        if (kind == OPTION_LOOK && NamesOption(argv[i], "last")) last = true;
        if (kind == OPTION_NEAR_MISS && nearMiss == nullptr) nearMiss = argv[i];
    }
    if (help) return printUsage();
    if (nearMiss != nullptr) {
        RefuseNearMiss("Hostcare", nearMiss, "check, /last");
        printUsage(stderr);
        return NEAR_MISS_EXIT_CODE;
    }
    // Every other argument is ignored, as a scheduled task may pass one; a
    // person at the console is told.
    for (int i = 1; i < argc; ++i)
        if (ClassifyOption(argv[i], "check", "last") == OPTION_OTHER)
            NoteUnknownOption(argv[i], check || last ? "ignored" : "running as with no option");
    if (!InitApplicationFramework(GetModuleHandleA(nullptr))) return -1;
    // "/last" tells how the last night went; "/check" looks at tonight's.
    // Neither changes anything.
    if (last) return printLastNight();
    if (check) return checkNight();
    return runMaintenance();
}
