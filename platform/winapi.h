// The one header that program code includes for the Windows API and the
// Microsoft C runtime calls it makes. On Windows it brings in the real
// headers; elsewhere it brings in the host sandbox, which declares the same
// names, types and constants for exactly the subset the programs call.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <io.h>
#include <mbstring.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
static_assert(sizeof(time_t) == 8 && sizeof(((_finddata_t*)nullptr)->time_create) == 8,
              "the programs need the C runtime's 64-bit times (ticket ages and waits past 2038)");
#else
#include "sandbox/sandbox_api.h"
#endif

// Initialises what the programs need of their host before anything else runs.
// On Windows there is nothing to prepare beyond a valid module handle; in the
// sandbox this is where the host directory is found (and its absence reported).
BOOL InitApplicationFramework(HMODULE module);
