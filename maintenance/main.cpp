#include "platform/winapi.h"
#include "run_driver.h"

int main() {
    if (!InitApplicationFramework(GetModuleHandleA(nullptr))) return -1;
    return runMaintenance();
}
