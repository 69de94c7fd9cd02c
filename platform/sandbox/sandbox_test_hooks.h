// Hooks of the host sandbox for tests only; program code never includes this.
#pragma once

// Makes the nth COM task memory allocation from now (CoTaskMemAlloc or
// CoTaskMemRealloc, counting from 1) fail by returning null; 0 disarms.
// Only that one allocation fails.
void SandboxFailTaskMemoryAllocation(long nth);

// COM task memory blocks allocated in this process and not yet freed.
long SandboxTaskMemoryOutstanding(void);

// The number of file and process handles open in this process (handed out
// and not yet closed with CloseHandle).
unsigned SandboxOpenHandleCount(void);
