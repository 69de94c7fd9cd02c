// vtxmisc: the suite's event log and text utility library, bound by ordinal.
// Declared as both programs call it.
#pragma once

#include "platform/winapi.h"

extern "C" {

// Ordinal 1: called once by Expirex before its first entry.
void InitEventLog(HMODULE module);

// Ordinal 2: writes one entry; kind is always 1; the format is printf-style
// (%s a narrow text, %08x and %ld a 32-bit integer).
void WriteEventLog(int kind, const char* format, ...);

// Ordinal 21: splits a line as read (line feed included) into at most
// maxFields fields, NUL-terminated and valid while the line exists; returns
// the number of fields found.
int SplitFields(char* line, int maxFields, char** fields);

// Ordinal 81: decodes a text into a library-allocated byte buffer; a byte
// count greater than 0 means success; the result is only reported.
int DecodeTextToBytes(int length, const char* text, int* byteCount, unsigned char** bytes);

// Ordinal 100: releases a buffer of ordinal 81 or 71.
void FreeDecodedBuffer(void* buffer);

// Ordinal 50: writes one event record.
int WriteEventRecord(DWORD eventId, int category, int type, DWORD code, int reserved,
                     const char* emptyText, const char* computerName, const char* sourceFile,
                     int line, const char* text);

// Ordinal 71: decodes a stored credential text into a library-allocated,
// NUL-terminated text.
int DecodeCredentialText(const char* stored, const char* fixedText, int bits, char** decoded);

}  // extern "C"
