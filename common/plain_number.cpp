/*
 * Skips leading blanks and one sign, then needs at least one digit and nothing else, so "+" and
 * "12a" both fail.
 */
#include "common/plain_number.h"

bool IsPlainNumber(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+' || *text == '-') ++text;
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}
