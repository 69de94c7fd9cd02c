#include "run_driver.h"
#include "usage.h"

int main(int argc, char** argv) {
    // A request for help is answered, and a mistyped "/whatif" refused,
    // before anything of a run happens, wherever they stand on the line.
    bool help = false;
    const char* nearMiss = nullptr;
    for (int i = 1; i < argc; ++i) {
        OptionKind kind = ClassifyOption(argv[i], "whatif");
        if (kind == OPTION_HELP) help = true;
        if (kind == OPTION_NEAR_MISS && nearMiss == nullptr) nearMiss = argv[i];
    }
    if (help) return PrintUsage();
    if (nearMiss != nullptr) {
        RefuseNearMiss("Expirex", nearMiss, "whatif");
        PrintUsage(stderr);
        return NEAR_MISS_EXIT_CODE;
    }
    return RunCleanup(argc, argv);
}
