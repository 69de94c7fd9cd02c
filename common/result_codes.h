// The suite's own result codes that both programs report where the platform
// has no error code for what went wrong.
#pragma once

#include <cstdint>

// Something the run needs is missing or malformed: a settings file, a ticket
// directory, a mandatory setting or credential, the data of a schedule
// record, an installed product of the suite.
constexpr uint32_t SUITE_ERR_MISSING_OR_MALFORMED = 0x8004021A;

// A request the suite could not carry out: a selector outside its range, a
// child process that could not be created.
constexpr uint32_t SUITE_ERR_REQUEST_FAILED = 0x8004021C;

// An object handed out by one of the suite's libraries was null.
constexpr uint32_t SUITE_ERR_NULL_OBJECT = 0x80070057;
