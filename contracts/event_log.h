// vtxmisc: the suite's event log library, bound by ordinal. Declared as both
// programs call it; its text utilities are in text_utilities.h.
#pragma once

#include "contracts/suite_call.h"
#include "platform/winapi.h"

extern "C" {

// Ordinal 1: called once by Expirex before its first entry.
void SUITE_CALL InitEventLog(HMODULE module);

// Ordinal 2: writes one entry; kind is always 1; the format is printf-style
// (%s a narrow text, %08x and %ld a 32-bit integer). Its variable argument
// list makes it __cdecl on every build.
void WriteEventLog(int kind, const char* format, ...);

// Ordinal 50: writes one event record.
int SUITE_CALL WriteEventRecord(DWORD eventId, int category, int type, DWORD code, int reserved,
                                const char* emptyText, const char* computerName, const char* sourceFile,
                                int line, const char* text);

}  // extern "C"
