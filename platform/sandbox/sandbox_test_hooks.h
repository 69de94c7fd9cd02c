// Hooks of the host sandbox for tests only; program code never includes this.
#pragma once

#include "sandbox_api.h"

#include <functional>

// Makes the nth call from now (counting from 1) of the named sandbox call
// fail with the Windows error given, once; the calls that can fail are listed
// in docs/sandbox.md ("WriteFile", "MoveFileA", "_unlink", "TaskMemory", ...).
// For WriteFile, part bytes of the data reach the file before the failure (a
// disk that fills during the write). False for a call that cannot fail.
bool SandboxFailCall(const char* call, long nth, DWORD error, DWORD part = 0);
// Runs the action right before the nth call from now of the named call,
// which then does its work: what another program might do at that moment.
bool SandboxBeforeCall(const char* call, long nth, std::function<void()> action);
// Disarms every failure and action armed so far, those of the environment
// included.
void SandboxClearFailures(void);

// The host directory (HOSTCARE_SANDBOX) has changed: the sandbox reads it
// again. A program reads it once.
void SandboxHostMoved(void);

// host.ini has been rewritten: the sandbox reads it again. A program reads
// it once, at its first use.
void SandboxHostIniChanged(void);

// COM task memory blocks allocated in this process and not yet freed.
long SandboxTaskMemoryOutstanding(void);

// The number of handles open in this process: files and processes (not yet
// closed with CloseHandle) and the service control manager's (not yet closed
// with CloseServiceHandle).
unsigned SandboxOpenHandleCount(void);
