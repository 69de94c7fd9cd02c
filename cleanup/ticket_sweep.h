// The sweep of the ticket store: deletes expired master and auth tickets.
#pragma once

#include <cstdint>

void SweepTicketStore(char** references, int32_t count);
