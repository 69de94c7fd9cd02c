#include "run_driver.h"
#include "usage.h"

int main(int argc, char** argv) {
    // A request for help is answered before anything of a run happens.
    if (argc > 1 && IsHelpRequest(argv[1])) return PrintUsage();
    return RunCleanup(argc, argv);
}
