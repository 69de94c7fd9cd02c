// Expirex's control of the suite's web services and its wait for the ticket
// manager.
#pragma once

#include <cstdint>

// Service result codes.
constexpr int32_t SVC_ERR_CHANGE_CONFIG = 1000;
constexpr int32_t SVC_ERR_OPEN_MANAGER = 1001;
constexpr int32_t SVC_ERR_OPEN_SERVICE = 1002;
constexpr int32_t SVC_ERR_TIMEOUT = 1004;
constexpr int32_t SVC_ERR_OPERATION = 1007;

// Service state codes: 2000 plus the platform's current state.
constexpr int32_t SVC_STATE_STOPPED = 2001;
constexpr int32_t SVC_STATE_START_PENDING = 2002;
constexpr int32_t SVC_STATE_STOP_PENDING = 2003;
constexpr int32_t SVC_STATE_RUNNING = 2004;
constexpr int32_t SVC_STATE_CONTINUE_PENDING = 2005;
constexpr int32_t SVC_STATE_PAUSE_PENDING = 2006;
constexpr int32_t SVC_STATE_PAUSED = 2007;
constexpr int32_t SVC_STATE_NOT_INSTALLED = 2008;

int32_t QuerySuiteServiceState(const char* name, int32_t& state);
int32_t StopSuiteService(const char* name);
int32_t StartSuiteService(const char* name);
bool WaitForTicketManager(int32_t minutes);
