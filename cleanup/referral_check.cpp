// A referral shows as a value named "trust_referrer_..." in one of the Java
// preferences nodes of the suite's authentication configuration.
#include "referral_check.h"

#include "catalogue.h"
#include "common/owned_handles.h"

namespace {

// Registry names as the Java preferences store writes them ("/A" is 'A').
const char* const referralNodes[] = {
    "SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\custom",
    "SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\domino",
    "SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\ldap",
    "SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\novell",
    "SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\original",
    "SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\win/A/D",
    "SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\win/N/T",
};

const char referralPrefix[] = "trust_referrer_";

// Walks the nodes in one view of the registry.
bool CheckReferralsInView(REGSAM view) {
    for (const char* node : referralNodes) {
        OwnedKey key;
        LSTATUS rc = OpenRegistryKey(key, node, view);
        if (rc == ERROR_FILE_NOT_FOUND) continue;  // this server has no such configuration
        if (rc != ERROR_SUCCESS) {
            // A node that exists but cannot be read may hold a referral.
            LogMessage("RegKey Open Error!! [0x%08x]", static_cast<unsigned>(rc));
            return false;
        }
        DWORD count = 0;
        rc = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                              nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            LogMessage("Get regentry Error!! [0x%08x]", static_cast<unsigned>(rc));
            return false;
        }
        for (DWORD index = 0; index < count; ++index) {
            char name[MAX_PATH] = {};
            DWORD nameLength = sizeof name;
            rc = RegEnumValueA(key.Get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS) {
                LogMessage("Get regentry Error!! [0x%08x]", static_cast<unsigned>(rc));
                return false;
            }
            if (strncmp(name, referralPrefix, sizeof referralPrefix - 1) == 0) {
                LogMessage(LoadMessage(MSG_REFERRED_BY_OTHER_SERVERS));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Expirex is a 32-bit program: on 64-bit Windows it sees SOFTWARE through the
// 32-bit view, where the suite's own 32-bit components write. The Java
// runtime that writes the preferences may be 64-bit and write them in the
// 64-bit view, so both views are walked there. 32-bit Windows has one view.
bool CheckReferrals() {
    BOOL wow64 = FALSE;
    // Unknown: walk both views. On 32-bit Windows the view flags are ignored,
    // so that walks the one view twice, which is harmless.
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) wow64 = TRUE;
    if (!wow64) return CheckReferralsInView(0);
    return CheckReferralsInView(KEY_WOW64_32KEY) && CheckReferralsInView(KEY_WOW64_64KEY);
}
