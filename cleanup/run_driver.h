// The run driver of Expirex: one cleanup run per process.
#pragma once

// Returns the process exit code: 0 for a completed run, -1 when the run was
// refused, any other value when an exception ended it.
int RunCleanup(int argc, char** argv);
