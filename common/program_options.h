// What an argument on a program's command line asks for. Administrators
// come with cmd ("/?"), PowerShell ("-WhatIf", "-?") and Unix ("--help",
// "-h") habits: the help and look-only modes answer to every one of them,
// and a slip of the finger next to a look-only mode must never start the
// real job.
#pragma once

enum OptionKind {
    OPTION_OTHER,      // anything else: the program's own options, or unknown
    OPTION_HELP,       // ?, h or help
    OPTION_LOOK,       // the program's look-only mode ("whatif", "check")
    OPTION_NEAR_MISS,  // one edit away from "help" or the look-only mode
};

// Classifies one argument. The name may follow "/", "-", "--" or nothing,
// in any case. lookName (and otherLookName, if any) are the look-only modes'
// names in lower case.
OptionKind ClassifyOption(const char* argument, const char* lookName, const char* otherLookName = nullptr);

// Whether the argument is the option of that name (lower case), spelt any
// of the ways ClassifyOption takes.
bool NamesOption(const char* argument, const char* name);

// Writes, on standard error, that the argument was taken for a mistyped
// mode and nothing was done; the caller adds its usage text and exits with
// NEAR_MISS_EXIT_CODE.
void RefuseNearMiss(const char* program, const char* argument, const char* lookName);

// ERROR_INVALID_PARAMETER: the exit code of a refused near miss.
constexpr int NEAR_MISS_EXIT_CODE = 87;

// The note on standard error for an argument the program does not know:
// "unknown option X: " and what the program does instead.
void NoteUnknownOption(const char* argument, const char* instead);
