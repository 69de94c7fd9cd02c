/*
 * Formats a time as a local "YYYY/MM/DD hh:mm:ss" stamp with localtime and snprintf.
 */
#include "common/time_stamp.h"

#include "platform/winapi.h"

TimeStamp LocalTimeStamp() { return TimeStampOf(time(nullptr)); }

TimeStamp TimeStampOf(time_t when) {
    TimeStamp stamp{};
    // When localtime cannot convert the time, the zeroed stamp stays an empty text.
    if (const struct tm* local = localtime(&when))
        snprintf(stamp.text, sizeof stamp.text, "%d/%02d/%02d %02d:%02d:%02d", local->tm_year + 1900,
                 local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return stamp;
}
