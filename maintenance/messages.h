// Every Japanese text of Hostcare: status record messages and details, event
// texts, and the formats among them that take a name or a number. They are
// written as code page 932 (Shift-JIS) bytes, unchanged; messages.cpp holds
// them readable and each is converted once, on first use (an ASCII text
// stands in while its conversion fails).
#pragma once

#include <string>

// The code page of every text Hostcare writes.
const unsigned SHIFT_JIS_CODE_PAGE = 932;

enum HostcareText {
    TEXT_OTHER_ERROR,            // any other failure (the detail says which)
    TEXT_NO_PRODUCT,             // no product of the suite installed
    TEXT_EXPIREX_NOT_STARTED,    // the ticket cleanup tool could not be started
    TEXT_EXPIREX_FAILED,         // the ticket cleanup tool failed
    TEXT_RESTART_BEGIN,          // event: the service restart begins
    TEXT_RESTART_END,            // event and record: the service restart ended
    TEXT_RESTART_FAILED,         // event: the service restart ended in error, see Hostcare.log
    TEXT_DETAIL_REGISTRY,        // detail format: registry read error [%s][%s]
    TEXT_DETAIL_LIBRARY,         // detail format: error in a lower module [%s]
    TEXT_DETAIL_INI,             // detail format: Hostcare.ini read error [%s][%s]
    TEXT_DETAIL_NO_PATH,         // detail: path not found
    TEXT_DETAIL_START_FAILED,    // detail: start error
    TEXT_SERVICE_MISSING,        // format: service %s does not exist
    TEXT_SERVICE_WAS_STOPPED,    // format: service %s was stopped, check the system
    TEXT_SERVICE_CANNOT_STOP,    // format: service %s cannot be stopped
    TEXT_SERVICE_CANNOT_CHANGE,  // format: the start type of service %s cannot be changed
    TEXT_INFORMATION,            // record message of the free-space report
    TEXT_FREE_SPACE,             // format: free space of %s, %d%%
    TEXT_FREE_SPACE_STOP,        // format: server stop, drive %s at or below %d%%
    TEXT_FREE_SPACE_WARNING,     // format: warning, %s at or below %d%%
    TEXT_FREE_SPACE_UNREADABLE,  // format: the free space of drive %s cannot be read
    TEXT_USER_COUNT_UNREADABLE,  // the number of connected users cannot be read
    TEXT_USERS_CONNECTED,        // users are connected
    TEXT_USERS_ABANDON,          // event: users are connected, the run is abandoned
    TEXT_SCHEDULE_RUNNING,       // a schedule is running, adjust the start time
    TEXT_SCHEDULE_RESUME_FAILED, // the schedules could not be resumed
    TEXT_COUNT
};

// The text as code page 932 bytes, NUL-terminated, valid for the whole run.
const char* hostcareText(HostcareText id);

// A text of the table with its placeholders filled (printf rules).
std::string formatText(const char* format, ...);
