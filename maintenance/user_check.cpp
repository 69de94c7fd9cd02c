/*
 * Checks for connected users before the night takes the document servers' cabinets off line.
 * checkUsersAndStopCabinets walks the installed editions: CS, then HMX, then the main one. Each
 * edition connects through connectDocumentServer with administrator credentials decoded from
 * userinfo.ini, and stopAllCabinets polls its user count up to retryCount times before stopping.
 * The back end instead authenticates as its service user and polls its user list. Owner types hold
 * every handle, interface and library buffer. After a failure, the cabinet sets already reached
 * are started again.
 */
#include "user_check.h"

#include "child_programs.h"
#include "common/masked_text.h"
#include "common/owned_handles.h"
#include "common/owned_interface.h"
#include "common/registry.h"
#include "common/result_codes.h"
#include "contracts/document_server.h"
#include "contracts/server_info.h"
#include "contracts/text_utilities.h"
#include "ini_readers.h"
#include "log_writers.h"
#include "messages.h"
#include "registry_readers.h"

namespace {

// The back-end edition's service user and its fixed password.
const char SERVICE_USER[] = "SvrProc";
// Held masked; it is unmasked into a local UnmaskedText only in the function that uses it.
constexpr auto servicePassword = MaskText("K-PO-UL-EN-DRAB-VOST-QUEL-MIRN-FOTH");

// The key text and bits with which the user information file's credentials
// are decoded.
constexpr auto credentialKey = MaskText("qlvx");
// Passed with credentialKey to DecodeCredentialText for every credential, both in
// connectDocumentServer and in credentialsUsable, so the two read the same values.
constexpr int CREDENTIAL_BITS = 56;

// ---- Owners of what the suite's libraries hand out -----------------------------------

struct DecodedTextTraits {
    using Type = char*;
    static Type None() { return nullptr; }
    static bool IsOpen(Type text) { return text != nullptr; }
    // FreeDecodedBuffer's result is not consulted, so Close reports success every time.
    static bool Close(Type text) {
        FreeDecodedBuffer(text);
        return true;
    }
};
using DecodedText = Owned<DecodedTextTraits>;

struct ServerListTraits {
    using Type = KsiServerList*;
    static Type None() { return nullptr; }
    static bool IsOpen(Type list) { return list != nullptr; }
    // Close counts as a success only when KsiFreeServerInfoList2 returns 0.
    static bool Close(Type list) { return KsiFreeServerInfoList2(list, 1) == 0; }
};
using ServerList = Owned<ServerListTraits>;

struct TicketManagerInstanceTraits {
    using Type = KATMHANDLE;
    static Type None() { return nullptr; }
    static bool IsOpen(Type instance) { return instance != nullptr; }
    // The same pattern as the server list: a release succeeds only on a zero return from its
    // library call.
    static bool Close(Type instance) { return KATMReleaseInstance(instance, 1) == 0; }
};
using TicketManagerInstance = Owned<TicketManagerInstanceTraits>;

struct ServiceHandleTraits {
    using Type = KUASIHANDLE;
    static Type None() { return nullptr; }
    static bool IsOpen(Type handle) { return handle != nullptr; }
    static bool Close(Type handle) { return KuasiReleaseServiceHandle(handle) == 0; }
};
using ServiceHandle = Owned<ServiceHandleTraits>;

// The server information record of a document server. The library takes
// back a null record too, so it is handed back whether or not it came.
struct ServerInfoRecord {
    KsiServerInfo* record = nullptr;
    ServerInfoRecord() = default;
    ~ServerInfoRecord() { Close(); }
    ServerInfoRecord(const ServerInfoRecord&) = delete;
    ServerInfoRecord& operator=(const ServerInfoRecord&) = delete;
    // The closed flag, not the pointer, guards the free. A record that never came (still null) is
    // handed back on the first Close, and the destructor after an explicit Close does nothing.
    void Close() {
        if (!closed) KsiFreeServerAuthInfo(record);
        record = nullptr;
        closed = true;
    }
    bool closed = false;
};

// ---- Records ---------------------------------------------------------------------------

void writeRecord(const MaintenanceSettings& settings, const char* message, uint32_t code, const char* detail) {
    writeStatusRecord(settings.rotSize, settings.generation, message, code, detail);
}

void writeOtherError(const MaintenanceSettings& settings, uint32_t code, const char* detail) {
    writeRecord(settings, hostcareText(TEXT_OTHER_ERROR), code, detail);
}

void writeLibraryError(const MaintenanceSettings& settings, uint32_t code, const char* function) {
    // The detail is the library-error format filled with the failing function's name, for example
    // "KsiRecvServer2".
    writeOtherError(settings, code, formatText(hostcareText(TEXT_DETAIL_LIBRARY), function).c_str());
}

// Users are connected: query attempt of retryCount, before the wait.
void writeUsersConnected(const MaintenanceSettings& settings, int32_t attempt) {
    char detail[64];
    // For example, attempt 2 of a retryCount of 5 gives "Retry : 2/5"; two ints and the fixed text
    // fit well within 64 bytes.
    snprintf(detail, sizeof detail, "Retry : %d/%d", static_cast<int>(attempt), static_cast<int>(settings.retryCount));
    writeRecord(settings, hostcareText(TEXT_USERS_CONNECTED), 0, detail);
}

// Users stayed through every query: the run is given up.
void writeUsersRemained(const MaintenanceSettings& settings, int location, const char* detail) {
    // The event log entry carries the caller's location, so the cabinet give-up and the back-end
    // give-up can be told apart.
    writeEventLogEntry(EVENT_ID_FAILURE, 0, location, HOSTCARE_SOURCE_NAME, hostcareText(TEXT_USERS_ABANDON));
    writeRecord(settings, hostcareText(TEXT_USERS_CONNECTED), 0, detail);
}

// The product code that selects an edition's cabinets; false for any other
// kind.
bool productCode(uint32_t productKind, int32_t& code) {
    // The codes are what SelectProduct receives. Any kind not listed here returns false, and
    // openCabinetAdmin then selects no product.
    switch (productKind) {
        case PRODUCT_VTX: code = 4; return true;
        case PRODUCT_VTXP: code = 3; return true;
        case PRODUCT_CS: code = 5; return true;
        case PRODUCT_HMX: code = 6; return true;
        default: return false;
    }
}

// The cabinet administration of a connection, with its product selected.
// S_OK, or the failing HRESULT after writing its record with the detail.
HRESULT openCabinetAdmin(const MaintenanceSettings& settings, uint32_t productKind, IUnknown* connection,
                         OwnedInterface<ICabinetAdmin>& admin, const char* detail) {
    // ReceiveAny hands the owner's slot to QueryInterface, so any interface returned is released
    // by admin on every path.
    HRESULT hr = connection->QueryInterface(IID_ICabinetAdmin, admin.ReceiveAny());
    if (hr == S_OK && !admin.IsHeld()) hr = E_NOINTERFACE;  // no interface is no success
    if (hr != S_OK) {
        writeOtherError(settings, static_cast<uint32_t>(hr), detail);
        return hr;
    }
    int32_t code = 0;
    if (productCode(productKind, code)) {
        hr = admin->SelectProduct(code);
        if (hr != S_OK) {
            writeOtherError(settings, static_cast<uint32_t>(hr), detail);
            // admin is emptied here, so on any failure the caller holds no interface.
            admin.Close();
            return hr;
        }
    }
    return S_OK;
}

// Releases a user list of GetUserList: each element, then the array.
void releaseUserList(void** users, int32_t count) {
    // A null array means nothing was handed out. count bounds the elements freed, and null
    // elements are skipped.
    if (users == nullptr) return;
    for (int32_t i = 0; i < count; ++i)
        if (users[i] != nullptr) CoTaskMemFree(users[i]);
    CoTaskMemFree(users);
}

// What one check holds; released at its end, in this order.
struct CheckHandles {
    OwnedInterface<IUnknown> csConnection, hmxConnection, mainConnection;
    TicketManagerInstance mainInstance, csInstance, hmxInstance;
    OwnedInterface<IUnknown> backEndService;
    ServiceHandle backEndHandle;

    // checkUsersAndStopCabinets calls this before the owners go out of scope, so the release order
    // is this one rather than the reverse declaration order the destructors would use.
    void Release() {
        csConnection.Close();
        hmxConnection.Close();
        mainConnection.Close();
        mainInstance.Close();
        csInstance.Close();
        hmxInstance.Close();
        backEndService.Close();
        backEndHandle.Close();
    }
};

// The main edition: VTX before VTXP before the back end; 0 for none.
uint32_t mainEdition(uint32_t productFlags) {
    // For example, flags with both VTXP and the back end give VTXP; only one main edition is ever
    // checked.
    if (productFlags & PRODUCT_VTX) return PRODUCT_VTX;
    if (productFlags & PRODUCT_VTXP) return PRODUCT_VTXP;
    if (productFlags & PRODUCT_ZOLT_BACK) return PRODUCT_ZOLT_BACK;
    return 0;
}

// Connects to a document server edition and stops its cabinets once no
// user is left. True when they are stopped.
bool stopEdition(const MaintenanceSettings& settings, uint32_t productKind, OwnedInterface<IUnknown>& connection,
                 TicketManagerInstance& instance) {
    // The connection and the instance go straight into the owners' Receive slots, so whatever the
    // connect hands back is released with CheckHandles even when the stop fails.
    uint32_t rc = connectDocumentServer(settings, productKind, connection.Receive(), instance.Receive());
    if (rc != 0) {
        writeRecord(settings, hostcareText(TEXT_USER_COUNT_UNREADABLE), rc, "");
        return false;
    }
    // Any non-zero result counts as not stopped: an HRESULT, USERS_REMAINED, or the stop's own
    // result.
    return stopAllCabinets(settings, productKind, connection.Get()) == 0;
}

// Every installed edition in turn: CS, HMX, then the main edition. True
// when no user is left and every cabinet set is stopped.
bool stopEveryEdition(const MaintenanceSettings& settings, CheckHandles& held, uint32_t main) {
    // The first edition that fails ends the walk, so later editions are never connected and hold
    // no connection to restart.
    if ((settings.productFlags & PRODUCT_CS) && !stopEdition(settings, PRODUCT_CS, held.csConnection, held.csInstance))
        return false;
    if ((settings.productFlags & PRODUCT_HMX) &&
        !stopEdition(settings, PRODUCT_HMX, held.hmxConnection, held.hmxInstance))
        return false;
    if (main == PRODUCT_VTX || main == PRODUCT_VTXP)
        return stopEdition(settings, main, held.mainConnection, held.mainInstance);
    if (main == PRODUCT_ZOLT_BACK) {
        // The back end's service and handle also land in CheckHandles, so they are released with
        // the rest.
        uint32_t rc = authenticateBackEnd(settings, held.backEndService.Receive(), held.backEndHandle.Receive());
        if (rc != 0) {
            writeRecord(settings, hostcareText(TEXT_USER_COUNT_UNREADABLE), rc, "");
            return false;
        }
        return waitForNoBackEndUsers(settings, held.backEndService.Get()) == 0;
    }
    // No main edition, and the CS and HMX steps (if any) succeeded: there is nothing left to
    // check.
    return true;
}

}  // namespace

int checkUsersAndStopCabinets(const MaintenanceSettings& settings) {
    // CHECK=0 skips the whole check and counts as passed.
    if (settings.checkUsers == 0) return 1;
    CheckHandles held;
    uint32_t main = mainEdition(settings.productFlags);
    bool stopped = stopEveryEdition(settings, held, main);
    if (!stopped) {
        // Every cabinet set whose server was connected is started again,
        // whether or not its stop was reached: the main edition first.
        if (main == PRODUCT_VTX || main == PRODUCT_VTXP) {
            // Only a held connection is restarted; an edition the walk never reached holds none
            // and is skipped.
            if (held.mainConnection.IsHeld()) startAllCabinets(settings, main, held.mainConnection.Get());
        }
        if (held.csConnection.IsHeld()) startAllCabinets(settings, PRODUCT_CS, held.csConnection.Get());
        if (held.hmxConnection.IsHeld()) startAllCabinets(settings, PRODUCT_HMX, held.hmxConnection.Get());
    }
    // Everything opened is released before the result is returned, in CheckHandles' order.
    held.Release();
    return stopped ? 1 : 0;
}

uint32_t connectDocumentServer(const MaintenanceSettings& settings, uint32_t productKind, IUnknown** connection,
                               KATMHANDLE* instance) {
    Path userInfo;
    int rc = installPath("userinfo.ini", userInfo);
    if (rc != 0) {
        writeOtherError(settings, static_cast<uint32_t>(rc),
                        formatText(hostcareText(TEXT_DETAIL_REGISTRY), SUITE_BASE_KEY, "INSTALLDIR").c_str());
        return static_cast<uint32_t>(rc);
    }

    // The administrator's name, password and domain, decoded.
    static const struct {
        const char* key;
        const char* name;
    } credentials[] = {{"3", "Name"}, {"2", "Password"}, {"1", "Domain"}};
    DecodedText texts[3];
    {
        // The key is unmasked only within this block, so it is no longer held during the connect.
        UnmaskedText key(credentialKey);
        for (int i = 0; i < 3; ++i) {
            char stored[MAX_PATH] = "";
            // A readIniString result of 0 or less counts as missing. Every text decoded so far is
            // freed before the return.
            if (readIniString(userInfo.Text(), "SERVER", credentials[i].key, stored, sizeof stored) <= 0) {
                for (DecodedText& text : texts) text.Close();
                writeOtherError(settings, 0,
                                formatText(hostcareText(TEXT_DETAIL_REGISTRY), "SERVER", credentials[i].name).c_str());
                return SUITE_ERR_MISSING_OR_MALFORMED;
            }
            // A credential that cannot be decoded (damaged, or too long to be
            // read back whole) is recorded like a missing one rather than
            // handed on as no text.
            int decoded = DecodeCredentialText(stored, key.Text(), CREDENTIAL_BITS, texts[i].Receive());
            if (decoded != 0 || !texts[i].IsOpen()) {
                for (DecodedText& text : texts) text.Close();
                writeOtherError(settings, decoded != 0 ? static_cast<uint32_t>(decoded) : SUITE_ERR_MISSING_OR_MALFORMED,
                                formatText(hostcareText(TEXT_DETAIL_REGISTRY), "SERVER", credentials[i].name).c_str());
                return SUITE_ERR_MISSING_OR_MALFORMED;
            }
        }
    }

    // The server list is handed back only when it was handed out.
    KsiServerList* received = nullptr;
    // The list goes to an owner only after it arrived, so after a failure here nothing is handed
    // back.
    int32_t result = KsiRecvServer2(0, &received);
    if (result != 0) {
        for (DecodedText& text : texts) text.Close();
        writeLibraryError(settings, static_cast<uint32_t>(result), "KsiRecvServer2");
        return static_cast<uint32_t>(result);
    }
    ServerList serverList(received);
    ServerInfoRecord information;
    // information frees the record whether or not this call succeeds, since the library takes back
    // a null record.
    result = KsiGetServerInfo(0, productKind, &information.record);
    if (result != 0) {
        writeLibraryError(settings, static_cast<uint32_t>(result), "KsiGetServerInfo");
    } else {
        // The record's first 24 bytes, handed on as they lie.
        DWORD server[6];
        memcpy(server, information.record, sizeof server);
        result = SimplyConnectZOLT(1, 0, "ADMIN", server[0], server[1], server[2], server[3], server[4], server[5], 0,
                                   0, texts[0].Get(), texts[1].Get(), texts[2].Get(), instance, connection);
        if (result != 0) writeLibraryError(settings, static_cast<uint32_t>(result), "SimplyConnectZOLT");
    }
    // The credentials, the record and the server list are released explicitly, in that order,
    // before the result is returned.
    for (DecodedText& text : texts) text.Close();
    information.Close();
    serverList.Close();
    // The result is KsiGetServerInfo's when that failed, otherwise SimplyConnectZOLT's; 0 means
    // connected.
    return static_cast<uint32_t>(result);
}

int32_t stopAllCabinets(const MaintenanceSettings& settings, uint32_t productKind, IUnknown* connection) {
    // A null connection returns SUITE_ERR_NULL_OBJECT without writing any record.
    if (connection == nullptr) return static_cast<int32_t>(SUITE_ERR_NULL_OBJECT);
    OwnedInterface<ICabinetAdmin> admin;
    HRESULT hr = openCabinetAdmin(settings, productKind, connection, admin, "Stop all cabinets error.");
    if (hr != S_OK) return hr;
    // With a retryCount of 3 and users present each time, three records "Retry : 1/3" to "3/3" are
    // written, each followed by a wait, and then the night gives up. A retryCount of 0 or less
    // skips the loop and gives up at once.
    for (int32_t attempt = 1; attempt <= settings.retryCount; ++attempt) {
        int32_t users = 0;
        hr = admin->GetConnectedUsers(&users);
        if (hr != S_OK) {
            writeRecord(settings, hostcareText(TEXT_USER_COUNT_UNREADABLE), static_cast<uint32_t>(hr),
                        "Stop all cabinets error.");
            return hr;
        }
        // The stop's own HRESULT becomes the result, so a refused stop counts as not stopped.
        if (users == 0) return admin->StopAllCabinets();
        writeUsersConnected(settings, attempt);
        waitMinutes(settings, USER_QUERY_WAIT_MINUTES);
    }
    // The admin interface is released before the give-up is recorded.
    admin.Close();
    writeUsersRemained(settings, LOCATION_CABINET_USERS, "Stop all cabinets error.");
    return USERS_REMAINED;
}

void startAllCabinets(const MaintenanceSettings& settings, uint32_t productKind, IUnknown* connection) {
    // Restarting is best effort. A null connection or a failed open just returns, and the
    // StartAllCabinets result is not examined.
    if (connection == nullptr) return;
    OwnedInterface<ICabinetAdmin> admin;
    if (openCabinetAdmin(settings, productKind, connection, admin, "Start all cabinets error.") != S_OK) return;
    admin->StartAllCabinets();
}

uint32_t authenticateBackEnd(const MaintenanceSettings& settings, IUnknown** service, KUASIHANDLE* handle) {
    // Without the back-end flag, the request fails without a record.
    if ((settings.productFlags & PRODUCT_ZOLT_BACK) == 0) return SUITE_ERR_REQUEST_FAILED;
    UnmaskedText password(servicePassword);
    // The handle and the service go straight into the caller's slots, which in the night are
    // CheckHandles' owners.
    int32_t result = SimpleKuasiAuthenticate(1, 0, 0, SERVICE_USER, 0, password.Text(), 0, handle, service);
    if (result != 0) {
        writeLibraryError(settings, static_cast<uint32_t>(result), "SimpleKuasiAuthenticate");
        return static_cast<uint32_t>(result);
    }
    return 0;
}

int32_t waitForNoBackEndUsers(const MaintenanceSettings& settings, IUnknown* service) {
    if (service == nullptr) return static_cast<int32_t>(SUITE_ERR_NULL_OBJECT);
    OwnedInterface<IBackEndService> backEnd;
    HRESULT hr = service->QueryInterface(IID_IBackEndService, backEnd.ReceiveAny());
    if (hr == S_OK && !backEnd.IsHeld()) hr = E_NOINTERFACE;
    if (hr != S_OK) {
        writeOtherError(settings, static_cast<uint32_t>(hr), "Stop all cabinets error.>>QueryInterface");
        return hr;
    }
    void* block = nullptr;
    OwnedInterface<IBackEndAdmin> admin;
    hr = backEnd->ConnectAdminTool(&block, admin.Receive());
    CoTaskMemFree(block);  // its content is the server's; only its release is ours
    if (hr == S_OK && !admin.IsHeld()) hr = E_NOINTERFACE;
    if (hr != S_OK) {
        writeOtherError(settings, static_cast<uint32_t>(hr), "Stop all cabinets error.>>ConnectAdminTool");
        return hr;
    }
    for (int32_t attempt = 1; attempt <= settings.retryCount; ++attempt) {
        int32_t count = 0, error = 0;
        void** users = nullptr;
        hr = admin->GetUserList(1, &count, &users, &error);
        if (hr != S_OK) {
            // The record carries the server's own error code.
            writeOtherError(settings, static_cast<uint32_t>(error), "Stop all cabinets error.>>UserList get error.");
            // The list is freed on failure too, in case part of it was handed out.
            releaseUserList(users, count);
            return hr;
        }
        // Released whatever the count: an empty list handed out is freed too.
        releaseUserList(users, count);
        // count is read after the free; only the number matters, never the elements.
        if (count == 0) return 0;
        writeUsersConnected(settings, attempt);
        waitMinutes(settings, USER_QUERY_WAIT_MINUTES);
    }
    // The same give-up as for the cabinets, with the back end's own location.
    writeUsersRemained(settings, LOCATION_BACK_END_USERS, "Connect Users.");
    return USERS_REMAINED;
}

// Repeats connectDocumentServer's reading of the file and its credentials without connecting. The
// first problem is written into problem as a sentence rather than as a status record. Returns true
// when all three credentials decode.
bool credentialsUsable(char* problem, size_t problemSize) {
    Path userInfo;
    if (installPath("userinfo.ini", userInfo) != 0) {
        snprintf(problem, problemSize, "the installation directory (INSTALLDIR) cannot be read");
        return false;
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    // The file is tested on its own first, so a missing file is told apart from a missing key.
    if (!GetFileAttributesExA(userInfo.Text(), GetFileExInfoStandard, &attributes)) {
        snprintf(problem, problemSize, "%s is missing", userInfo.Text());
        return false;
    }
    static const struct {
        const char* key;
        const char* name;
    } credentials[] = {{"3", "name"}, {"2", "password"}, {"1", "domain"}};
    UnmaskedText key(credentialKey);
    for (const auto& credential : credentials) {
        char stored[MAX_PATH] = "";
        if (readIniString(userInfo.Text(), "SERVER", credential.key, stored, sizeof stored) <= 0) {
            snprintf(problem, problemSize, "%s [SERVER] %s (the administrator's %s) is missing or empty",
                     userInfo.Text(), credential.key, credential.name);
            return false;
        }
        // Each decoded text is freed at the end of its pass; only whether it decodes matters.
        DecodedText decoded;
        if (DecodeCredentialText(stored, key.Text(), CREDENTIAL_BITS, decoded.Receive()) != 0 || !decoded.IsOpen()) {
            snprintf(problem, problemSize, "%s [SERVER] %s (the administrator's %s) cannot be decoded",
                     userInfo.Text(), credential.key, credential.name);
            return false;
        }
    }
    return true;
}
