// Result and state codes of the service operations of both programs.
#pragma once

#include <cstdint>

// Results besides 0 (the operation did what was asked).
constexpr int32_t SVC_ERR_CHANGE_CONFIG = 1000;  // the start type cannot be changed
constexpr int32_t SVC_ERR_OPEN_MANAGER = 1001;   // the service control manager cannot be opened
constexpr int32_t SVC_ERR_OPEN_SERVICE = 1002;   // the service cannot be opened
constexpr int32_t SVC_ERR_TIMEOUT = 1004;        // not stopped within the wait, or its state unreadable
constexpr int32_t SVC_ERR_OPERATION = 1007;      // query, start or stop refused, or an unknown state

// States: 2000 plus the platform's current state 1 to 7, and one for a
// service that does not exist.
constexpr int32_t SVC_STATE_BASE = 2000;
constexpr int32_t SVC_STATE_STOPPED = 2001;
constexpr int32_t SVC_STATE_START_PENDING = 2002;
constexpr int32_t SVC_STATE_STOP_PENDING = 2003;
constexpr int32_t SVC_STATE_RUNNING = 2004;
constexpr int32_t SVC_STATE_CONTINUE_PENDING = 2005;
constexpr int32_t SVC_STATE_PAUSE_PENDING = 2006;
constexpr int32_t SVC_STATE_PAUSED = 2007;
constexpr int32_t SVC_STATE_NOT_INSTALLED = 2008;
