// Collects the ticket references that job schedules still hold.
#pragma once

#include <cstdint>

// Fills the list (COM task memory: an array of texts) and its count; returns
// 0, or the Windows error code of a failed registry access.
int32_t CollectScheduleReferences(char*** list, int32_t* count);
