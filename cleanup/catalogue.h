// The message catalogue of Expirex: ids and texts of its event log entries.
#pragma once

#include "platform/winapi.h"

// Every entry is written with LogMessage(text, argument): the text is the
// format, with the argument the table gives it.
enum CatalogueMessage : UINT {
    MSG_DELETION_BEGINS = 1,               // no argument
    MSG_DELETION_ENDED = 2,                // no argument
    MSG_INVALID_OPTION = 3,                // the option
    MSG_TOMCAT_STOP_FAILED = 4,            // service result
    MSG_TOMCAT_START_FAILED = 5,           // service result
    MSG_LPN_SCHEDULES_FAILED = 6,          // no argument
    MSG_LPQ_SCHEDULES_FAILED = 7,          // no argument
    MSG_HMX2_SCHEDULES_FAILED = 8,         // no argument
    MSG_EXCEPTION = 9,                     // the last error
    MSG_TICKET_NOT_ACQUIRED = 10,          // a code
    MSG_TOO_FEW_AUTH_TICKETS = 11,         // the entry count needed
    MSG_DELETION_FAILED = 12,              // the ticket's name
    MSG_SCHEDULE_REFERENCE_FAILED = 13,    // a code
    MSG_SETTINGS_FILE_ERROR = 14,          // a code
    MSG_INSTALL_PATH_ERROR = 15,           // a code
    MSG_TOMCAT_NOT_CONNECTED = 16,         // service result
    MSG_TOMCAT_NOT_RUNNING = 17,           // no argument
    MSG_TICKET_MANAGER_CODE = 18,          // a code
    MSG_WEB_SERVICE_STOP_FAILED = 19,      // service result
    MSG_TOO_FEW_MASTER_TICKETS = 20,       // the entry count needed
    MSG_REFERRED_BY_OTHER_SERVERS = 22,    // no argument
    MSG_WEB_SERVICE_START_FAILED = 23,     // service result
};

// The catalogue text of an id; an empty text for an unknown id.
const char* LoadMessage(UINT id);

// Writes one entry of the run, a catalogue text or a fixed text as the
// format with its argument, to the suite's event log (kind 1); in a dry run
// to standard error instead, one line each, so that monitoring never takes a
// dry run for a sweep.
void LogMessage(const char* format);
void LogMessage(const char* format, unsigned code);
void LogMessage(const char* format, const char* text);
void LogMessage(const char* format, long count);

// Sends the entries of the rest of the run to standard error (a dry run).
void LogToStandardError();
