// What the stand-ins of the document server libraries (SimpleZOLTConnection,
// SimpleKUASI, kuasi) offer tests beyond the suite's interface, and the
// names of their files (see docs/standins.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The stand-ins' configuration file in the installation directory, and the
// journal of cabinet stops and starts that they keep next to it.
#define DOCUMENT_SERVER_STANDIN_FILE "DocumentServer.ini"
#define DOCUMENT_SERVER_JOURNAL_FILE "DocumentServer.journal"

// One COM object handed out in this process. Objects are kept until the
// next reset, so that a release too many is counted, never a use after free.
struct DocumentServerObject {
    std::string edition;  // "VTX", "VTXP", "CS", "HMX" or "Back"
    std::string kind;     // "connection", "back-end service" or "back-end admin"
    int32_t references;   // 0 once released as often as referenced
    int32_t releasesPastZero;
};

// Every object handed out since the last reset, in the order made.
std::vector<DocumentServerObject> DocumentServerStandInObjects();

// How many objects still hold references, plus the service handles of
// SimpleKuasiAuthenticate not yet released.
int32_t DocumentServerStandInOutstanding();

// Forgets the objects and handles (freeing them) and the number of user
// queries made, as if the process started again.
void DocumentServerStandInReset();
