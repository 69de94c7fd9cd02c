// Not built yet: the ticket store is left as it is.
#include "ticket_sweep.h"

void SweepTicketStore(char** references, int32_t count) {
    (void)references;
    (void)count;
}
