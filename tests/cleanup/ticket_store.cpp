/*
 * Builds ticket files for the sweep tests: TicketDocument lays out an XMLDecoder bean document,
 * WriteSealedTicket seals it with the ticket parameter set and writes it through the sandbox host,
 * and SetCreationTime back-dates it, so it must come after the write.
 */
#include "ticket_store.h"

#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

std::string TicketDocument(const PropertyList& properties) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<java version=\"17.0.2\" class=\"java.beans.XMLDecoder\">\n"
        " <object class=\"jp.co.kelda.oak.ticket.AuthTicket\">\n";
    // Properties appear in list order, so a name given twice or in two cases gets one element
    // each.
    for (const auto& [name, value] : properties)
        xml += "  <void property=\"" + name + "\">\n   <string>" + value + "</string>\n  </void>\n";
    return xml + " </object>\n</java>\n";
}

void WriteSealedTicket(const SandboxHost& host, const std::string& windowsPath, const std::string& document) {
    host.WriteFile(windowsPath, sealing::Seal(sealing::ParameterSet::Ticket, document));
}

void SetCreationTime(const SandboxHost& host, const std::string& windowsPath, time_t when) {
    // Access and modification time both get the value; AT_SYMLINK_NOFOLLOW stamps a link itself,
    // not its target.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.HostPath(windowsPath).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << windowsPath;
}

void MakeEmptyTicketStore(const SandboxHost& host) {
    host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\auth");
    host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\master");
}
