// A sandbox host laid out for a maintenance night: the suite's registry with
// the log settings, the instant clock, the server information stand-in,
// Hostcare.ini, and shell scripts standing in for the child programs (each
// appends its name to C:\Suite\night.txt, so the order of the night shows).
#pragma once

#include "support/sandbox_host.h"

#include <string>
#include <vector>

struct StatusRecord {
    std::string stamp, message, code, detail;
    bool operator==(const StatusRecord& other) const {
        return message == other.message && code == other.code && detail == other.detail;
    }
};

struct EventEntry {
    std::string stamp, eventId, code, location, text;
};

class NightHost : public SandboxHost {
public:
    // Registry with RotSize 100 and Generation 5, instant clock from
    // 2007/03/05 02:00:00, products 0x0100, the default Hostcare.ini, every
    // service running, and every child program present and exiting with 0.
    NightHost();

    // host.ini: the computer name, the given [Host] lines, the instant clock.
    void WriteHostIni(const std::string& hostLines = "") const;
    void WriteHostcareIni(const std::string& content) const;
    void WriteProductFlags(const std::string& flags, int result = 0) const;
    // A child program that appends its name (and arguments) to night.txt and
    // exits with the given code.
    void WriteChild(const std::string& windowsPath, const std::string& name, int exitCode,
                    const std::string& extra = "") const;
    void Remove(const std::string& windowsPath) const;
    // Expirex.exe as a link to the built expirex.
    void LinkExpirex() const;
    // The host's service table (services.txt), and its journal as
    // "service: change" lines (services.log).
    void WriteServices(const std::string& table) const;
    std::string Services() const;
    std::vector<std::string> ServiceChanges() const;

    // The names written to night.txt, in order.
    std::vector<std::string> Night() const;
    std::vector<StatusRecord> StatusRecords(const std::string& file = "Hostcare.csv") const;
    std::vector<EventEntry> Events() const;

    static const char* const defaultIni;
    // Every service of every edition, running.
    static const char* const defaultServices;
};

// A status record as the run writes it: message and detail as given, the
// code as "0x%08x".
StatusRecord Record(const char* message, unsigned code, const std::string& detail = "");
std::string Format(const char* format, const char* first, const char* second = "");
