// Both programs answer "/?" and "/help" (in any case) with their usage text
// and nothing else.
#pragma once

#include "platform/winapi.h"

inline bool IsHelpRequest(const char* argument) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(argument);
    return _mbsicmp(text, reinterpret_cast<const unsigned char*>("/?")) == 0 ||
           _mbsicmp(text, reinterpret_cast<const unsigned char*>("/help")) == 0;
}
