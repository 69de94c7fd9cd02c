// The catalogue is a table in code: the same texts serve both builds.
#include "catalogue.h"

#include "contracts/event_log.h"

namespace {

// Pairs a message id with its printf format; the ids need not run without gaps, since lookup
// compares each id rather than indexing.
struct CatalogueEntry {
    UINT id;
    const char* text;
};

// Each text is a format whose conversion must match the LogMessage overload the caller picks: %s
// with a text, %08x with an unsigned code, %ld with a long count, and none with no argument.
const CatalogueEntry catalogue[] = {
    {MSG_DELETION_BEGINS, "The ticket deletion begins. "},
    {MSG_DELETION_ENDED, "The ticket deletion ended. "},
    {MSG_INVALID_OPTION, "An invalid parameter was specified.[%s]"},
    {MSG_TOMCAT_STOP_FAILED, "It failed in the stop of the OakTomcatService.[0x%08x]"},
    {MSG_TOMCAT_START_FAILED, "It failed in beginning the OakTomcatService.[0x%08x]"},
    {MSG_LPN_SCHEDULES_FAILED, "It failed in the acquisition of schedule information on TRP."},
    {MSG_LPQ_SCHEDULES_FAILED, "It failed in the acquisition of schedule information on TR."},
    {MSG_HMX2_SCHEDULES_FAILED, "It failed in the acquisition of schedule information on QG."},
    {MSG_EXCEPTION, "Exception Error!! [0x%08x]"},
    {MSG_TICKET_NOT_ACQUIRED, "The auth ticket was not able to be acquired.[0x%08x]"},
    {MSG_TOO_FEW_AUTH_TICKETS, "The number of auth tickets doesn't delete it for less than %ld."},
    {MSG_DELETION_FAILED, "It failed in the deletion of the auth ticket. [%s]"},
    {MSG_SCHEDULE_REFERENCE_FAILED, "The auth ticket was not able to be acquired.[0x%08x]"},
    {MSG_SETTINGS_FILE_ERROR, "Setting file acquisition error.[0x%08x]"},
    {MSG_INSTALL_PATH_ERROR, "Install path acquisition error.[0x%08x]"},
    {MSG_TOMCAT_NOT_CONNECTED, "It was not possible to connect it with OakTomcatService.It doesn't reactivate.[0x%08x]"},
    {MSG_TOMCAT_NOT_RUNNING, "OakTomcatService has stopped. It doesn't reactivate."},
    {MSG_TICKET_MANAGER_CODE, "[0x%08x]"},
    {MSG_WEB_SERVICE_STOP_FAILED, "It failed in the stop of the OakWebService2.[0x%08x]"},
    {MSG_TOO_FEW_MASTER_TICKETS, "The number of master tickets doesn't delete it for less than %ld."},
    {MSG_REFERRED_BY_OTHER_SERVERS, "It is referred from other servers. "},
    {MSG_WEB_SERVICE_START_FAILED, "It failed in beginning the OakWebService2.[0x%08x]"},
};

// Starts false, so entries go to the event log until LogToStandardError sets it; it is never set
// back for the rest of the process.
bool toStandardError = false;

template <class... Argument>
void Write(const char* format, Argument... argument) {
    // Only the destination differs between the two paths; the format and its arguments are passed
    // on unchanged either way.
    if (!toStandardError) {
        WriteEventLog(1, format, argument...);
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The format comes from the table or a caller's fixed text rather than a literal here, so the
    // non-literal format warnings are silenced for this one call only.
    fprintf(stderr, format, argument...);
#pragma GCC diagnostic pop
    // fprintf adds no line end, so each entry closes its own line on standard error.
    fputc('\n', stderr);
}

}  // namespace

// The four overloads fix which argument types can reach a format, keeping each call matched to a
// conversion in its text.
void LogMessage(const char* format) { Write(format); }
void LogMessage(const char* format, unsigned code) { Write(format, code); }
void LogMessage(const char* format, const char* text) { Write(format, text); }
void LogMessage(const char* format, long count) { Write(format, count); }

void LogToStandardError() { toStandardError = true; }

const char* LoadMessage(UINT id) {
    // A linear scan over the table; the first entry with a matching id is returned.
    for (const CatalogueEntry& entry : catalogue)
        if (entry.id == id) return entry.text;
    return "";
}
