// vtxmisc: the text utilities of the suite's event log library, bound by
// ordinal. Declared as both programs call them.
#pragma once

#include "contracts/suite_call.h"
#include "platform/winapi.h"

extern "C" {

// Ordinal 21: splits a line as read (line feed included) into at most
// maxFields fields, NUL-terminated and valid while the line exists; returns
// the number of fields found.
int SUITE_CALL SplitFields(char* line, int maxFields, char** fields);

// Ordinal 81: decodes a text into a library-allocated byte buffer; a byte
// count greater than 0 means success; the result is only reported.
int SUITE_CALL DecodeTextToBytes(int length, const char* text, int* byteCount, unsigned char** bytes);

// Ordinal 71: decodes a stored credential text into a library-allocated,
// NUL-terminated text.
int SUITE_CALL DecodeCredentialText(const char* stored, const char* fixedText, int bits, char** decoded);

// Ordinal 100: releases a buffer of ordinal 81 or 71.
void SUITE_CALL FreeDecodedBuffer(void* buffer);

}  // extern "C"
