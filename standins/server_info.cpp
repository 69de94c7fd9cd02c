// Stand-ins for the suite's server information library (KSvrInfo) and its
// ticket manager library (KATMgr). Both follow the configuration file
// KSvrInfo.ini in the installation directory, read afresh at every call with
// GetPrivateProfileStringA, so the same file serves the Windows build:
//
//   [Server]
//   ProductFlags=0x0F01          the server's product flag word (default 0)
//   Result=0                     what KsiRecvServer2 returns (non-zero: no list)
//
//   [ServerInfo 0x2000]          the record of a product kind, in hex
//   Result=0                     what KsiGetServerInfo returns for this kind
//   Address1=1,http://suitesv01:8080/katm   address entries: kind, text
//   Address2=...                 (numbered from 1, up to the first gap)
//
//   [TicketManager]
//   Create=fail                  KATMCreateInstance fails (null handle)
//   Address=http://...           only this address gives an instance
//   AnswerFrom=3                 the first version request answered (counted
//                                in this process; 1 is the default), or never
//
// A process that ends with lists, records, instances or version texts not
// released writes their number to standard error.
//
// A missing file or section fails the call with 0x80070002; numbers are
// decimal or 0x-prefixed hexadecimal.
#include "common/registry.h"
#include "contracts/server_info.h"
#include "contracts/ticket_manager.h"
#include "standins/server_info_standin.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int32_t NOT_CONFIGURED = static_cast<int32_t>(0x80070002);   // no such file or section
const int32_t BAD_ARGUMENT = static_cast<int32_t>(0x80070057);
const int32_t NOT_ANSWERING = static_cast<int32_t>(0x800706BA);    // the server is not there (yet)
const char MISSING[] = "\x01";                                      // a default no file holds

int32_t outstanding = 0;
int32_t versionRequests = 0;

// A program that ends with objects still handed out says so, so that a test
// running it sees what its run did not release.
struct ReportAtExit {
    ~ReportAtExit() {
        if (outstanding != 0)
            fprintf(stderr, "KSvrInfo/KATMgr stand-in: %d objects handed out and not released\n",
                    static_cast<int>(outstanding));
    }
} reportAtExit;

// The configuration file's path; false when the installation directory
// cannot be read.
bool configPath(std::string& path) {
    Path directory;
    RegistryStep failedStep = RegistryStep::OpenKey;
    if (ReadInstallDirectory(directory, failedStep) != ERROR_SUCCESS) return false;
    path = std::string(directory.Text()) + "\\" + SERVER_INFO_STANDIN_FILE;
    return true;
}

// A value of the file; false when the file, section or key is missing.
bool setting(const char* section, const char* key, std::string& value) {
    std::string path;
    if (!configPath(path)) return false;
    std::vector<char> buffer(8192);
    DWORD n = GetPrivateProfileStringA(section, key, MISSING, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       path.c_str());
    value.assign(buffer.data(), n);
    return value != MISSING;
}

bool sectionExists(const char* section) {
    std::string path;
    if (!configPath(path)) return false;
    char names[4096];
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", names, sizeof names, path.c_str());
    if (n > 0) return true;
    // A section without keys: look for it among the section names.
    std::vector<char> sections(65536);
    n = GetPrivateProfileStringA(nullptr, nullptr, "", sections.data(), static_cast<DWORD>(sections.size()),
                                 path.c_str());
    for (const char* s = sections.data(); s < sections.data() + n && *s; s += strlen(s) + 1)
        if (_stricmp(s, section) == 0) return true;
    return false;
}

uint32_t number(const std::string& text) {
    return static_cast<uint32_t>(strtoll(text.c_str(), nullptr, 0));
}

std::string kindSection(DWORD kind) {
    char name[32];
    snprintf(name, sizeof name, "ServerInfo 0x%04x", static_cast<unsigned>(kind));
    return name;
}

}  // namespace

// ---- KSvrInfo ----------------------------------------------------------------------

extern "C" int32_t SUITE_CALL KsiRecvServer2(int32_t reserved, KsiServerList** list) {
    (void)reserved;
    if (list == nullptr) return BAD_ARGUMENT;
    if (!sectionExists("Server")) return NOT_CONFIGURED;
    std::string value;
    if (setting("Server", "Result", value) && number(value) != 0) return static_cast<int32_t>(number(value));
    auto* record = static_cast<KsiServerList*>(calloc(1, sizeof(KsiServerList)));
    if (record == nullptr) return static_cast<int32_t>(0x8007000E);  // out of memory
    if (setting("Server", "ProductFlags", value)) record->productFlags = number(value);
    ++outstanding;
    *list = record;
    return 0;
}

extern "C" int32_t SUITE_CALL KsiFreeServerInfoList2(KsiServerList* list, int32_t mode) {
    (void)mode;
    if (list == nullptr) return BAD_ARGUMENT;
    free(list);
    --outstanding;
    return 0;
}

// The record, its address entries and their texts are one allocation.
extern "C" int32_t SUITE_CALL KsiGetServerInfo(int32_t reserved, DWORD productKind, KsiServerInfo** info) {
    (void)reserved;
    if (info == nullptr) return BAD_ARGUMENT;
    std::string section = kindSection(productKind);
    if (!sectionExists(section.c_str())) return NOT_CONFIGURED;
    std::string value;
    if (setting(section.c_str(), "Result", value) && number(value) != 0) return static_cast<int32_t>(number(value));

    std::vector<std::pair<DWORD, std::string>> entries;
    for (int i = 1;; ++i) {
        std::string key = "Address" + std::to_string(i);
        if (!setting(section.c_str(), key.c_str(), value)) break;
        size_t comma = value.find(',');
        DWORD kind = number(value.substr(0, comma));
        entries.emplace_back(kind, comma == std::string::npos ? std::string() : value.substr(comma + 1));
    }
    size_t size = sizeof(KsiServerInfo) + entries.size() * sizeof(KsiServerAddress);
    for (const auto& entry : entries) size += entry.second.size() + 1;
    char* block = static_cast<char*>(calloc(1, size));
    if (block == nullptr) return static_cast<int32_t>(0x8007000E);
    auto* record = reinterpret_cast<KsiServerInfo*>(block);
    auto* addresses = reinterpret_cast<KsiServerAddress*>(block + sizeof(KsiServerInfo));
    char* text = reinterpret_cast<char*>(addresses + entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        addresses[i].kind = entries[i].first;
        memcpy(text, entries[i].second.c_str(), entries[i].second.size() + 1);
        addresses[i].text = text;
        text += entries[i].second.size() + 1;
    }
    // The first field names the record's product kind, so that the
    // connection stand-in knows which document server a record describes.
    record->reserved0 = productKind;
    record->addressCount = static_cast<int32_t>(entries.size());
    record->addresses = entries.empty() ? nullptr : addresses;
    ++outstanding;
    *info = record;
    return 0;
}

extern "C" int32_t SUITE_CALL KsiFreeServerAuthInfo(KsiServerInfo* info) {
    if (info == nullptr) return 0;
    free(info);
    --outstanding;
    return 0;
}

// ---- KATMgr -------------------------------------------------------------------------

// An instance counts in the library that made it, and its release counts
// there too: on Windows the connection stand-in, another DLL, makes the
// instances it hands out, and KATMgr's release must not count them as its own.
struct KatmInstance {
    std::string address;
    int32_t* outstanding;
};

extern "C" KATMHANDLE SUITE_CALL KATMCreateInstance(const char* address, int32_t reserved) {
    (void)reserved;
    std::string value;
    if (address == nullptr) return nullptr;
    if (setting("TicketManager", "Create", value) && _stricmp(value.c_str(), "fail") == 0) return nullptr;
    if (setting("TicketManager", "Address", value) && value != address) return nullptr;
    return ServerInfoStandInNewInstance(address);
}

extern "C" KATMHANDLE ServerInfoStandInNewInstance(const char* address) {
    ++outstanding;
    return new KatmInstance{address, &outstanding};
}

// The version record holds three numbers and a library-allocated text,
// which KATMFreeVersionInfo releases.
extern "C" int32_t SUITE_CALL KATMGetVersion(KATMHANDLE instance, KATMVersionInfo* version) {
    if (instance == nullptr || version == nullptr) return BAD_ARGUMENT;
    memset(version, 0, sizeof *version);
    ++versionRequests;
    std::string value;
    if (setting("TicketManager", "AnswerFrom", value)) {
        if (_stricmp(value.c_str(), "never") == 0) return NOT_ANSWERING;
        if (versionRequests < static_cast<int32_t>(number(value))) return NOT_ANSWERING;
    }
    const DWORD numbers[3] = {5, 2, 0};
    memcpy(version->data, numbers, sizeof numbers);
    static const char name[] = "KATMgr stand-in 5.2.0";
    char* text = static_cast<char*>(malloc(sizeof name));
    if (text == nullptr) return static_cast<int32_t>(0x8007000E);
    memcpy(text, name, sizeof name);
    memcpy(version->data + sizeof numbers, &text, sizeof text);
    ++outstanding;
    return 0;
}

extern "C" int32_t SUITE_CALL KATMFreeVersionInfo(KATMVersionInfo* version) {
    if (version == nullptr) return BAD_ARGUMENT;
    char* text = nullptr;
    memcpy(&text, version->data + 3 * sizeof(DWORD), sizeof text);
    if (text != nullptr) {
        free(text);
        --outstanding;
    }
    memset(version, 0, sizeof *version);
    return 0;
}

extern "C" int32_t SUITE_CALL KATMReleaseInstance(KATMHANDLE instance, int32_t mode) {
    (void)mode;
    if (instance == nullptr) return BAD_ARGUMENT;
    --*instance->outstanding;
    delete instance;
    return 0;
}

extern "C" int32_t ServerInfoStandInOutstanding(void) { return outstanding; }
extern "C" int32_t ServerInfoStandInVersionRequests(void) { return versionRequests; }
extern "C" void ServerInfoStandInResetVersionRequests(void) { versionRequests = 0; }
