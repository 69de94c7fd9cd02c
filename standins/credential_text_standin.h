// What the stand-in of the credential decoding offers beyond the suite's
// interface.
#pragma once

#include <cstdint>

// Called by FreeDecodedBuffer: the buffer is no longer handed out.
void ForgetCredentialText(void* buffer);

extern "C" {

// How many decoded credentials are handed out and not yet released.
int32_t CredentialTextStandInOutstanding(void);

}  // extern "C"
