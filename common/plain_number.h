// Whether a setting's text is what its number says, so that a value read as
// something else (a fraction, a word, nothing) can be shown as ignored.
#pragma once

// Optional blanks and sign, then nothing but digits.
bool IsPlainNumber(const char* text);
