// KSvrInfo: the suite's server information library, as both programs call
// it. Every function returns 0 for success; callers record any other value
// and do not interpret it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/suite_call.h"
#include "platform/winapi.h"

// The server list record of KsiRecvServer2. Callers read only the server's
// product flag word, the fifth 32-bit field (byte offset 16).
struct KsiServerList {
    DWORD reserved[4];
    DWORD productFlags;
    DWORD more[3];
};
static_assert(offsetof(KsiServerList, productFlags) == 16, "the flag word is at byte offset 16");

// One address entry of a server information record: 16 bytes that begin
// with the entry's kind (1: the ticket manager's address) and a pointer to a
// NUL-terminated text. On 64-bit builds the pointer takes the 8 bytes after
// the kind's padding; on 32-bit builds 8 bytes follow it unused.
struct KsiServerAddress {
    DWORD kind;
    const char* text;
#if UINTPTR_MAX == 0xFFFFFFFFu
    DWORD reserved[2];
#endif
};
static_assert(sizeof(KsiServerAddress) == 16, "an address entry takes 16 bytes");

// A server information record of KsiGetServerInfo. Callers read the third
// 32-bit field (the number of address entries) and the fourth field (the
// pointer to the entries). On 32-bit builds the record is six 32-bit fields,
// 24 bytes; on 64-bit builds the pointer is 8 bytes and aligned, so it sits
// at byte offset 16 and the record takes 32 bytes. Callers read the fields by
// name, never by offset; whoever hands "the first 24 bytes" on copies them
// as they lie.
struct KsiServerInfo {
    DWORD reserved0;
    DWORD reserved1;
    int32_t addressCount;
    KsiServerAddress* addresses;
    DWORD reserved4;
    DWORD reserved5;
};
static_assert(offsetof(KsiServerInfo, addressCount) == 8, "the count is the third 32-bit field");
static_assert(sizeof(KsiServerInfo) >= 24, "a server information record takes at least 24 bytes");

// Product kinds of KsiGetServerInfo: the ticket manager and the document
// servers (the same values as Hostcare's product flag bits).
const DWORD KSI_KIND_TICKET_MANAGER = 0x2000;

extern "C" {

// With 0 and the address of a list pointer: on 0 the pointer designates the
// server list record. Released with KsiFreeServerInfoList2(list, 1).
int32_t SUITE_CALL KsiRecvServer2(int32_t reserved, KsiServerList** list);
int32_t SUITE_CALL KsiFreeServerInfoList2(KsiServerList* list, int32_t mode);

// With 0, a product kind and the address of a record pointer: on 0 the
// pointer designates the server information record of that product.
// Released with KsiFreeServerAuthInfo, which accepts a null pointer.
int32_t SUITE_CALL KsiGetServerInfo(int32_t reserved, DWORD productKind, KsiServerInfo** info);
int32_t SUITE_CALL KsiFreeServerAuthInfo(KsiServerInfo* info);

}  // extern "C"
