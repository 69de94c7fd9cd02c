// The suite's authentication service as Hostcare reaches the back-end
// edition: SimpleKUASI's authentication call and kuasi's release of the
// service handle it hands out.
#pragma once

#include <cstdint>

#include "contracts/suite_call.h"
#include "platform/winapi.h"

typedef struct KuasiService* KUASIHANDLE;

extern "C" {

// SimpleKUASI: authenticates with mode 1, 0, 0, the user, 0, the password
// and 0. On 0 both outputs are set: a service handle, released with
// KuasiReleaseServiceHandle, and a service object that offers
// IBackEndService (contracts/document_server.h), released with its Release.
int32_t SUITE_CALL SimpleKuasiAuthenticate(int32_t mode, int32_t reserved1, int32_t reserved2, const char* user,
                                           int32_t reserved3, const char* password, int32_t reserved4,
                                           KUASIHANDLE* handle, IUnknown** service);

// kuasi: releases a service handle of SimpleKuasiAuthenticate; the result is
// not examined.
int32_t SUITE_CALL KuasiReleaseServiceHandle(KUASIHANDLE handle);

}  // extern "C"
