// Expirex's control of the suite's web services and its wait for the ticket
// manager. The three service operations return a service result code (0 for
// success) and write no message; the wait writes its own.
#pragma once

#include "common/service_codes.h"

#include <cstdint>

// The state of the named service as a service state code (written only when
// the result is 0); a service that does not exist reads as
// SVC_STATE_NOT_INSTALLED with result 0.
int32_t QuerySuiteServiceState(const char* name, int32_t& state);
// Asks the service to stop and waits about 60 seconds for it to be stopped.
int32_t StopSuiteService(const char* name);
// Asks the service to start; does not wait for it to run.
int32_t StartSuiteService(const char* name);
// Waits about `minutes` minutes for the ticket manager to answer a version
// request; true when it did.
bool WaitForTicketManager(int32_t minutes);
// Waits the given number of seconds while keeping the thread's message queue
// serviced; a WM_QUIT ends the wait early.
void PumpingWait(int32_t seconds);
