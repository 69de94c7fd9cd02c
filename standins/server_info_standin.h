// What the stand-ins of KSvrInfo and KATMgr offer tests beyond the suite's
// interface.
#pragma once

#include <cstdint>

// The name of the stand-ins' configuration file in the installation
// directory (see docs/standins.md).
#define SERVER_INFO_STANDIN_FILE "KSvrInfo.ini"

extern "C" {

// How many server lists, server information records, ticket manager
// instances and version records are handed out and not yet released.
int32_t ServerInfoStandInOutstanding(void);

// How many version requests KATMGetVersion has had in this process (the
// count AnswerFrom goes by), and a fresh start of that count.
int32_t ServerInfoStandInVersionRequests(void);
void ServerInfoStandInResetVersionRequests(void);

// A ticket manager instance, as the connection stand-in hands one out with
// its connection; released with KATMReleaseInstance.
typedef struct KatmInstance* KATMHANDLE;
KATMHANDLE ServerInfoStandInNewInstance(const char* address);

}  // extern "C"
