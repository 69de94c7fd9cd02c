// Not built yet: until the service control manager is reached, every web
// service reads as not installed, so a run with tomcat 1 writes message 17
// and leaves the services alone.
#include "web_service_control.h"

int32_t QuerySuiteServiceState(const char* name, int32_t& state) {
    (void)name;
    state = SVC_STATE_NOT_INSTALLED;
    return 0;
}

int32_t StopSuiteService(const char* name) {
    (void)name;
    return SVC_ERR_OPEN_MANAGER;
}

int32_t StartSuiteService(const char* name) {
    (void)name;
    return SVC_ERR_OPEN_MANAGER;
}

bool WaitForTicketManager(int32_t minutes) {
    (void)minutes;
    return false;
}
