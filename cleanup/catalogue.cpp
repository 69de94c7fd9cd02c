// The catalogue is a table in code: the same texts serve both builds.
#include "catalogue.h"

namespace {

struct CatalogueEntry {
    UINT id;
    const char* text;
};

const CatalogueEntry catalogue[] = {
    {1, "The ticket deletion begins. "},
    {2, "The ticket deletion ended. "},
    {3, "An invalid parameter was specified.[%s]"},
    {4, "It failed in the stop of the OakTomcatService.[0x%08x]"},
    {5, "It failed in beginning the OakTomcatService.[0x%08x]"},
    {6, "It failed in the acquisition of schedule information on TRP."},
    {7, "It failed in the acquisition of schedule information on TR."},
    {8, "It failed in the acquisition of schedule information on QG."},
    {9, "Exception Error!! [0x%08x]"},
    {10, "The auth ticket was not able to be acquired.[0x%08x]"},
    {11, "The number of auth tickets doesn't delete it for less than %ld."},
    {12, "It failed in the deletion of the auth ticket. [%s]"},
    {13, "The auth ticket was not able to be acquired.[0x%08x]"},
    {14, "Setting file acquisition error.[0x%08x]"},
    {15, "Install path acquisition error.[0x%08x]"},
    {16, "It was not possible to connect it with OakTomcatService.It doesn't reactivate.[0x%08x]"},
    {17, "OakTomcatService has stopped. It doesn't reactivate."},
    {18, "[0x%08x]"},
    {19, "It failed in the stop of the OakWebService2.[0x%08x]"},
    {20, "The number of master tickets doesn't delete it for less than %ld."},
    {22, "It is referred from other servers. "},
};

// The message text buffer: each text is loaded here before it is written.
char messageText[256];

}  // namespace

const char* LoadMessage(UINT id) {
    messageText[0] = '\0';
    for (const CatalogueEntry& entry : catalogue) {
        if (entry.id == id) {
            snprintf(messageText, sizeof messageText, "%s", entry.text);
            break;
        }
    }
    return messageText;
}
