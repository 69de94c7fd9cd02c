// Hooks of the host sandbox for tests only; program code never includes this.
#pragma once

// Makes the nth COM task memory allocation from now (CoTaskMemAlloc or
// CoTaskMemRealloc, counting from 1) fail by returning null; 0 disarms.
// Only that one allocation fails.
void SandboxFailTaskMemoryAllocation(long nth);

// COM task memory blocks allocated in this process and not yet freed.
long SandboxTaskMemoryOutstanding(void);

// The number of handles open in this process: files and processes (not yet
// closed with CloseHandle) and the service control manager's (not yet closed
// with CloseServiceHandle).
unsigned SandboxOpenHandleCount(void);
