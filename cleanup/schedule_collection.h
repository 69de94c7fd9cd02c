// Collects the ticket references that job schedules still hold.
#pragma once

#include "platform/winapi.h"

#include <cstdint>
#include <cstdio>

// Reads the three schedule files below the installation directory and fills
// the list (COM task memory: an array of texts, each its own block) and its
// count, in file order and line order, duplicates kept. Returns 0, or the
// Windows error code of a failed registry access (the outputs are then not
// written). Running out of memory raises std::bad_alloc with the last error
// ERROR_NOT_ENOUGH_MEMORY, after releasing everything collected so far.
// *complete, when given, is set false when a schedule file that may be there
// could not be read (the installation directory unknown, a path too long, a
// file that exists but cannot be opened or read): schedules may then
// reference tickets that the list lacks. An absent file and a malformed
// record leave it true.
int32_t CollectScheduleReferences(char*** list, int32_t* count, bool* complete = nullptr);

// Releases a list of CollectScheduleReferences: each text, then the array.
void ReleaseScheduleReferences(char** list, int32_t count);

// Reads one line, line feed included, dropping lead bytes of double-byte
// characters. Returns 0 when the line ended with a line feed and -1 at the
// end of the file. *line receives a new zero-filled malloc'd buffer holding
// the line when at least one byte was collected (a last line without a line
// feed too), and null otherwise.
int32_t ReadScheduleLine(FILE* file, char** line);

// Unwraps the ticket reference from the text of field 23. On 0, *reference
// is the malloc'd, NUL-terminated layer-4 plain text and *plainLength its
// length. Otherwise: 2 for an empty text, -1 when the text decodes to no
// bytes, 0x8004021A for a layer without its separator or without bytes after
// it, or the result of the failed decryption; every result but 2 has been
// reported with message 13.
int32_t DecodeScheduleLine(const char* text, int32_t length, int32_t* plainLength, char** reference);
