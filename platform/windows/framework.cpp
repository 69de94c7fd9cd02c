// On Windows the programs need nothing of a framework but their module.
#include "../winapi.h"

BOOL InitApplicationFramework(HMODULE module) { return module != nullptr; }
