// The message catalogue of Expirex: ids and texts of its event log entries.
#pragma once

#include "platform/winapi.h"

// Loads the text of a catalogue id into the message text buffer and returns
// the buffer; every entry is written as WriteEventLog(1, text, argument).
// An unknown id loads an empty text.
const char* LoadMessage(UINT id);
