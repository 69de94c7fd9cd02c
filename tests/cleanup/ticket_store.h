// Ticket files for the reader and sweep tests: bean documents as the suite's
// services write them, sealed with the ticket parameter set, and back-dated.
#pragma once

#include "support/sandbox_host.h"

#include <ctime>
#include <string>
#include <utility>
#include <vector>

using PropertyList = std::vector<std::pair<std::string, std::string>>;

// A bean document with one <void property> per entry, each value in a
// <string> element, laid out as XMLEncoder lays it out.
std::string TicketDocument(const PropertyList& properties);

// Writes the sealed document to the file at a Windows path.
void WriteSealedTicket(const SandboxHost& host, const std::string& windowsPath, const std::string& document);

// Sets the creation time the sandbox reports (the earlier of birth and
// modification time) by setting the modification time; links themselves.
void SetCreationTime(const SandboxHost& host, const std::string& windowsPath, time_t when);

// Both directories of the ticket store, empty.
void MakeEmptyTicketStore(const SandboxHost& host);
