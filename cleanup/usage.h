// Expirex's answer to an administrator who asks how to use it.
#pragma once

#include "common/help_request.h"

// Writes the usage text to standard output; returns the exit code 0.
int PrintUsage();
