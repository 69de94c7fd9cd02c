// KATMgr: the suite's authentication ticket manager library, as Expirex
// calls it to learn whether the ticket manager answers, and as Hostcare
// releases the instances that the connection library hands out.
#pragma once

#include <cstdint>

#include "contracts/suite_call.h"
#include "platform/winapi.h"

typedef struct KatmInstance* KATMHANDLE;

// The version record: 20 bytes that the caller provides; its content is the
// library's and is not read by the callers.
struct KATMVersionInfo {
    BYTE data[20];
};

extern "C" {

// An instance for the ticket manager at the given address (second argument
// 0); a null handle means failure.
KATMHANDLE SUITE_CALL KATMCreateInstance(const char* address, int32_t reserved);

// 0: the ticket manager answered (it is ready); any other value: not yet.
int32_t SUITE_CALL KATMGetVersion(KATMHANDLE instance, KATMVersionInfo* version);

// Releases what KATMGetVersion put in the record; called only after it
// returned 0.
int32_t SUITE_CALL KATMFreeVersionInfo(KATMVersionInfo* version);

// Releases an instance (second argument 1); the result is not examined.
int32_t SUITE_CALL KATMReleaseInstance(KATMHANDLE instance, int32_t mode);

}  // extern "C"
