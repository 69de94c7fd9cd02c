// The time stamp of the suite's logs: the local time as "YYYY/MM/DD hh:mm:ss".
#pragma once

#include <ctime>

struct TimeStamp {
    char text[64];
};

// The local time now; an empty text when the local time cannot be had.
TimeStamp LocalTimeStamp();

// The same for a given time.
TimeStamp TimeStampOf(time_t when);
