// Expirex's control of the suite's web services and its wait for the ticket
// manager.
#pragma once

#include "common/service_codes.h"

#include <cstdint>

int32_t QuerySuiteServiceState(const char* name, int32_t& state);
int32_t StopSuiteService(const char* name);
int32_t StartSuiteService(const char* name);
bool WaitForTicketManager(int32_t minutes);
