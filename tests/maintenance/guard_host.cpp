#include "guard_host.h"

#include "tools/sealing/sealing.h"

#include <cstdio>
#include <sstream>

const char* const ADMIN_NAME = "suiteadmin";
const char* const ADMIN_PASSWORD = "Pa55 w0rd!";
const char* const ADMIN_DOMAIN = "KELDA";

void WriteDocumentServers(const NightHost& host, uint32_t productFlags, const std::string& behaviour,
                          const std::string& serverInfoFirst, const std::string& missingKeys) {
    char flags[16];
    // Pads to at least four hex digits, so PRODUCT flags 0x100 become "0x0100"; the longest 32-bit
    // value needs 11 bytes, which fits in 16.
    snprintf(flags, sizeof flags, "0x%04x", static_cast<unsigned>(productFlags));
    host.WriteFile("C:\\Suite\\KSvrInfo.ini", serverInfoFirst + "[Server]\r\nProductFlags=" + flags + "\r\n" +
                                                  "[ServerInfo 0x0100]\r\n[ServerInfo 0x0200]\r\n"
                                                  "[ServerInfo 0x0400]\r\n[ServerInfo 0x0800]\r\n");
    std::string userInfo = "[SERVER]\r\n";
    // Each key is a single character, so missingKeys is matched by substring: "32" leaves out keys
    // "3" and "2" and keeps "1".
    const std::pair<const char*, const char*> keys[] = {{"3", ADMIN_NAME}, {"2", ADMIN_PASSWORD}, {"1", ADMIN_DOMAIN}};
    for (const auto& key : keys)
        if (missingKeys.find(key.first) == std::string::npos)
            userInfo += std::string(key.first) + "=" + sealing::Credential(key.second) + "\r\n";
    host.WriteFile("C:\\Suite\\userinfo.ini", userInfo);
    // The behaviour comes first, so that an [Administrator] section of its
    // own wins over the usual one.
    host.WriteFile("C:\\Suite\\DocumentServer.ini", behaviour + "[Administrator]\r\nName=" + ADMIN_NAME +
                                                        "\r\nPassword=" + ADMIN_PASSWORD + "\r\nDomain=" +
                                                        ADMIN_DOMAIN + "\r\n");
}

std::vector<std::string> Journal(const NightHost& host, bool withStamps) {
    std::vector<std::string> lines;
    std::istringstream in(host.ReadFile("C:\\Suite\\DocumentServer.journal"));
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the CR of a CRLF line in place.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t tab = line.find('\t');
        // Text before the first tab is the time stamp; a line with no tab keeps its whole text as
        // rest, since npos + 1 wraps to 0.
        std::string rest = line.substr(tab + 1);
        // The remaining tabs become spaces, which gives "edition call result".
        for (char& c : rest)
            if (c == '\t') c = ' ';
        lines.push_back(withStamps ? line.substr(0, tab) + " " + rest : rest);
    }
    return lines;
}
