/*
 * Classifies arguments by stripping one prefix ("--", "-" or "/") and comparing the rest,
 * case-folded, with known names; exact help and look-only names are matched before any near-miss
 * test. SameName folds only the argument's side, so every known name passed in must already be
 * lower case.
 */
#include "program_options.h"

#include "platform/winapi.h"

#include <cstring>

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The argument without its leading "--", "-" or "/".
const char* OptionName(const char* argument) {
    // The "--" test must come first, or "--help" would lose one dash and become "-help".
    if (argument[0] == '-' && argument[1] == '-') return argument + 2;
    if (argument[0] == '-' || argument[0] == '/') return argument + 1;
    return argument;
}

bool SameName(const char* name, const char* known) {
    for (; *name && *known; ++name, ++known)
        if (LowerAscii(*name) != *known) return false;
    // Equal only when both texts end together, so "helps" does not match "help".
    return *name == *known;
}

// Whether name is exactly one edit (a character added, dropped, changed, or
// two neighbours swapped) away from known; case does not count.
bool OneEditAway(const char* name, const char* known) {
    size_t nameLength = strlen(name), knownLength = strlen(known);
    if (nameLength + 1 < knownLength || knownLength + 1 < nameLength) return false;
    size_t same = 0;
    while (same < nameLength && same < knownLength && LowerAscii(name[same]) == known[same]) ++same;
    // Identical names are no edit apart, not one.
    if (same == nameLength && same == knownLength) return false;
    auto tailsEqual = [&](size_t nameFrom, size_t knownFrom) {
        // The bounds check keeps same + 1 or same + 2 from reaching past either string's NUL.
        return nameFrom <= nameLength && knownFrom <= knownLength &&
               nameLength - nameFrom == knownLength - knownFrom && SameName(name + nameFrom, known + knownFrom);
    };
    // Tries an added, dropped or changed character at the first difference: "hlp" against "help"
    // has same = 1, and name from 1 ("lp") equals known from 2 ("lp").
    if (tailsEqual(same + 1, same) || tailsEqual(same, same + 1) || tailsEqual(same + 1, same + 1)) return true;
    // A swap: "hepl" against "help" has same = 2, name[2] 'p' equals known[3], name[3] 'l' equals
    // known[2], and both tails from 4 are empty.
    return same + 1 < nameLength && same + 1 < knownLength && LowerAscii(name[same]) == known[same + 1] &&
           LowerAscii(name[same + 1]) == known[same] && tailsEqual(same + 2, same + 2);
}

}  // namespace

OptionKind ClassifyOption(const char* argument, const char* lookName, const char* otherLookName) {
    const char* name = OptionName(argument);
    if (SameName(name, "?") || SameName(name, "h") || SameName(name, "help")) return OPTION_HELP;
    if (SameName(name, lookName) || (otherLookName != nullptr && SameName(name, otherLookName))) return OPTION_LOOK;
    // Only the long names have near misses: every short word is one edit
    // away from "h".
    if (OneEditAway(name, "help") || OneEditAway(name, lookName) ||
        (otherLookName != nullptr && OneEditAway(name, otherLookName)))
        return OPTION_NEAR_MISS;
    return OPTION_OTHER;
}

bool NamesOption(const char* argument, const char* name) { return SameName(OptionName(argument), name); }

void RefuseNearMiss(const char* program, const char* argument, const char* lookName) {
    fprintf(stderr,
            "%s: %s is not an option; did you mean /%s or /help? Nothing was done: run the command again "
            "with the option spelled as below.\n\n",
            program, argument, lookName);
}

void NoteUnknownOption(const char* argument, const char* instead) {
    fprintf(stderr, "unknown option %s: %s\n", argument, instead);
    fflush(stderr);
}
