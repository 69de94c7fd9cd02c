// Not built yet: no schedule file is read, the list stays empty.
#include "schedule_collection.h"

int32_t CollectScheduleReferences(char*** list, int32_t* count) {
    (void)list;
    (void)count;
    return 0;
}
