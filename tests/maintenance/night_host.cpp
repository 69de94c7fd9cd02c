/*
 * Lays out a sandbox host for a maintenance night and reads back what a run left on it. The
 * constructor writes the suite registry, host.ini, the product flags, Hostcare.ini, the service
 * table and five child scripts; a test then overwrites parts with the Write and Remove methods
 * before running hostcare. Windows paths go through HostPath, so every file lands under the
 * sandbox root. The readers parse night.txt, which the scripts append to, the Hostcare.csv status
 * records and the tab-separated Hostcare.log events; a malformed line is reported as a test
 * failure and reading goes on.
 */
#include "night_host.h"
#include "platform/sandbox/sandbox_test_hooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Tests find "CHECK=0\r\nRETRY=0", "SLEEP=3", "SEARCH=0" and "STARTSERVICE=" in this text and
// replace them, so rewording it breaks those cases.
const char* const NightHost::defaultIni =
    "[EXECUTE]\r\nCHECK=0\r\nRETRY=0\r\nSLEEP=3\r\n"
    "[BATCH]\r\nSTOPSERVICE=C:\\Suite\\bin\\SuiteStop.exe /all\r\n"
    "STARTSERVICE=C:\\Suite\\bin\\SuiteStart.exe /all\r\n"
    "[DRIVE]\r\nSEARCH=0\r\n";

// The first line starts with ';' and each name is followed by spaces; tests look for "\n" plus the
// name plus a space, which relies on both.
const char* const NightHost::defaultServices =
    "; name             state            start     behaviour\n"
    "SvcAlder           running          auto\n"
    "SvcBirch           running          auto\n"
    "SvcCedar           running          auto\n"
    "SvcDogwood         running          auto\n"
    "SvcElm             running          auto\n"
    "SvcFir             running          auto\n"
    "SvcGinkgo          running          auto\n"
    "BZoltHMX           running          auto\n"
    "BZoltVTX           running          auto\n"
    "BZoltVTXP          running          auto\n"
    "ZoltBack           running          auto\n"
    "BZoltCS            running          auto\n"
    "OakTomcatService   running          auto\n"
    "OakWebService2     running          auto\n"
    "PINEServer         running          auto\n"
    "HostAgentService   running          auto\n";

NightHost::NightHost() {
    WriteSuiteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
        "\"RotSize\"=dword:00000064\r\n"
        "\"Generation\"=dword:00000005\r\n\r\n");
    WriteHostIni();
    WriteProductFlags("0x0100");
    WriteHostcareIni(defaultIni);
    WriteChild("C:\\Suite\\JobPause.exe", "JobPause", 0);
    WriteChild("C:\\Suite\\JobResume.exe", "JobResume", 0);
    WriteChild("C:\\Suite\\bin\\SuiteStop.exe", "stop", 0);
    WriteChild("C:\\Suite\\bin\\SuiteStart.exe", "start", 0);
    WriteChild("C:\\Suite\\Expirex.exe", "Expirex", 0);
    WriteServices(defaultServices);
}

void NightHost::WriteServices(const std::string& table) const {
    // The temporary stream writes the table in binary mode and is closed at the end of the
    // statement, so the '\n' line ends are kept as they are.
    std::ofstream(root() + "/services.txt", std::ios::binary) << table;
}

std::string NightHost::Services() const {
    std::ifstream in(root() + "/services.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> NightHost::ServiceChanges() const {
    std::vector<std::string> changes;
    // A missing services.log leaves the stream failed, so the loop never runs and the list is
    // empty.
    std::ifstream in(root() + "/services.log");
    std::string time, program, service, change;
    // The first three fields end at a tab and the last at the line's end; time and program are
    // dropped, so "t\tsc\tSvcElm\tstopped" gives "SvcElm: stopped".
    while (std::getline(in, time, '\t') && std::getline(in, program, '\t') && std::getline(in, service, '\t') &&
           std::getline(in, change))
        changes.push_back(service + ": " + change);
    return changes;
}

void NightHost::WriteHostIni(const std::string& hostLines) const {
    {
        // The inner block closes the file before SandboxHostIniChanged is called, so the whole new
        // content is on disk when the sandbox is told.
        std::ofstream out(root() + "/host.ini", std::ios::binary);
        // hostLines go after ComputerName and before [Clock]; they may open sections of their own,
        // as the drive test's "[Drive C]" lines do.
        out << "[Host]\r\nComputerName=SUITESV01\r\n" << hostLines
            << "[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n";
    }
    SandboxHostIniChanged();
}

void NightHost::WriteHostcareIni(const std::string& content) const {
    WriteFile("C:\\Suite\\Hostcare.ini", content);
}

void NightHost::WriteProductFlags(const std::string& flags, int result) const {
    WriteFile("C:\\Suite\\KSvrInfo.ini", "[Server]\r\nProductFlags=" + flags +
                                                 "\r\nResult=" + std::to_string(result) + "\r\n");
}

void NightHost::WriteChild(const std::string& windowsPath, const std::string& name, int exitCode,
                           const std::string& extra) const {
    // Removing first makes the script a fresh file whatever stood at the path before, including a
    // link made by LinkExpirex.
    Remove(windowsPath);
    // Called with "/all", WriteChild(path, "stop", 1) appends "stop /all" to night.txt and then
    // exits with 1; the extra shell lines run between the echo and the exit.
    WriteFile(windowsPath, "#!/bin/sh\n"
                           "echo " + name + " \"$@\" >> \"$HOSTCARE_SANDBOX/drives/c/Suite/night.txt\"\n" +
                               extra + "exit " + std::to_string(exitCode) + "\n");
    // Mode 0755 makes the script executable, so the run can start it as a program.
    chmod(HostPath(windowsPath).c_str(), 0755);
}

// unlink's result is ignored, so removing a path that does not exist is not an error.
void NightHost::Remove(const std::string& windowsPath) const { unlink(HostPath(windowsPath).c_str()); }

void NightHost::LinkExpirex() const {
    Remove("C:\\Suite\\Expirex.exe");
    // create_symlink throws if the path exists, which is why the old file is removed first.
    std::filesystem::create_symlink(HOSTCARE_EXPIREX_PATH, HostPath("C:\\Suite\\Expirex.exe"));
}

std::vector<std::string> NightHost::Night() const {
    std::vector<std::string> names;
    std::istringstream in(ReadFile("C:\\Suite\\night.txt"));
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        names.push_back(line);
    }
    return names;
}

namespace {

// One field of a status line: a quoted text with doubled quotes, then a comma.
bool ReadField(const std::string& line, size_t& pos, std::string& field) {
    field.clear();
    // A field must start with a quote; an empty or unquoted rest of the line fails the record.
    if (pos >= line.size() || line[pos] != '"') return false;
    for (++pos; pos < line.size(); ++pos) {
        if (line[pos] == '"') {
            // A doubled quote stands for one quote, so "a""b" reads as a"b.
            if (pos + 1 < line.size() && line[pos + 1] == '"') {
                field += '"';
                ++pos;
            } else {
                break;
            }
        } else {
            field += line[pos];
        }
    }
    // Every field, the last one included, must be followed by a comma; a missing closing quote
    // leaves pos at the end of the line and also fails here.
    if (pos + 1 >= line.size() || line[pos + 1] != ',') return false;
    pos += 2;
    return true;
}

}  // namespace

std::vector<StatusRecord> NightHost::StatusRecords(const std::string& file) const {
    std::vector<StatusRecord> records;
    std::string content = ReadFile("C:\\Suite\\log\\" + file);
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find("\r\n", start);
        // The last line must also end with CR LF; text without one is a failure and is not read as
        // a record.
        if (end == std::string::npos) {
            ADD_FAILURE() << "status line without CR LF: " << content.substr(start);
            break;
        }
        std::string line = content.substr(start, end - start);
        StatusRecord record;
        size_t pos = 0;
        if (!ReadField(line, pos, record.stamp) || !ReadField(line, pos, record.message) ||
            !ReadField(line, pos, record.code) || !ReadField(line, pos, record.detail) ||
            pos != line.size())
            ADD_FAILURE() << "malformed status line: " << line;
        records.push_back(record);
        start = end + 2;
    }
    return records;
}

std::vector<EventEntry> NightHost::Events() const {
    std::vector<EventEntry> events;
    std::istringstream in(ReadFile("C:\\Suite\\log\\Hostcare.log"));
    std::string line;
    while (std::getline(in, line)) {
        // The CR before LF is dropped so that it does not stay in the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        EventEntry entry;
        // At least five tab-separated fields are needed; the second is never read, and text is the
        // last field, which is the fifth when there are exactly five.
        if (fields.size() < 5) {
            ADD_FAILURE() << "malformed event line: " << line;
            continue;
        }
        entry.stamp = fields[0];
        entry.eventId = fields[2];
        entry.code = fields[3];
        entry.location = fields[4];
        entry.text = fields.back();
        events.push_back(entry);
    }
    return events;
}

StatusRecord Record(const char* message, unsigned code, const std::string& detail) {
    char codeText[16];
    // The code is printed as eight lowercase hex digits: 5 gives "0x00000005" and 0x8004021A gives
    // "0x8004021a". The stamp stays empty because operator== does not compare it.
    snprintf(codeText, sizeof codeText, "0x%08x", code);
    return StatusRecord{"", message, codeText, detail};
}

std::string Format(const char* format, const char* first, const char* second) {
    char text[512];
    // The result is cut at 511 characters; a format with only one %s ignores the second argument,
    // which defaults to "".
    snprintf(text, sizeof text, format, first, second);
    return text;
}
