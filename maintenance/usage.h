// Hostcare's answer to an administrator who asks how to use it.
#pragma once

#include "common/program_options.h"

#include "platform/winapi.h"

// Writes the usage text (to standard output unless told); returns the exit
// code 0.
int printUsage(FILE* to = stdout);
