// Stand-ins for the document server libraries: SimpleZOLTConnection (the
// connection to the VTX, VTXP, CS and HMX document servers), SimpleKUASI and
// kuasi (the back-end edition's authentication service). Their objects are
// real COM objects with reference counts; their behaviour follows the file
// DocumentServer.ini in the installation directory, read afresh at every
// call, and every cabinet stop and start is appended to the journal
// DocumentServer.journal next to it (see docs/standins.md).
#include "common/owned_handles.h"
#include "common/path.h"
#include "common/registry.h"
#include "common/time_stamp.h"
#include "contracts/authentication.h"
#include "contracts/document_server.h"
#include "contracts/server_info.h"
#include "standins/document_server_standin.h"
#include "standins/server_info_standin.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const char MISSING[] = "\x01";  // a default no file holds

// The editions of the document servers: their section of the file, the
// product kind of their server information record, and the product code
// that selects them.
struct Edition {
    const char* name;
    DWORD kind;
    int32_t productCode;
};
const Edition editions[] = {{"VTX", 0x0100, 4}, {"VTXP", 0x0200, 3}, {"CS", 0x0400, 5}, {"HMX", 0x0800, 6}};
const char BACK_END[] = "Back";

// The password of the back-end edition's service user, known here only by
// its FNV-1a hash, so that no program that links the stand-ins holds it.
const uint64_t SERVICE_PASSWORD_HASH = 0x764f28a50a6d8da6ULL;

uint64_t Fnv1a(const char* text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        hash ^= *p;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// ---- The configuration file and the journal ----------------------------------------

bool installFile(const char* name, Path& path) {
    RegistryStep failedStep = RegistryStep::OpenKey;
    return ReadInstallDirectory(path, failedStep) == ERROR_SUCCESS && path.AppendName(name);
}

// A value of the file; false when the file, section or key is missing.
bool setting(const char* section, const char* key, std::string& value) {
    Path path;
    value.clear();
    if (!installFile(DOCUMENT_SERVER_STANDIN_FILE, path)) return false;
    char buffer[4096];
    DWORD n = GetPrivateProfileStringA(section, key, MISSING, buffer, sizeof buffer, path.Text());
    value.assign(buffer, n);
    if (value == MISSING) {
        value.clear();
        return false;
    }
    return true;
}

// A configured result (decimal or 0x hexadecimal); 0 when not configured.
HRESULT configuredResult(const char* section, const char* key) {
    std::string value;
    if (!setting(section, key, value)) return S_OK;
    return static_cast<HRESULT>(strtoul(value.c_str(), nullptr, 0));
}

// The most users a back end's list holds.
constexpr int32_t USER_LIST_LIMIT = 100000;

// The nth value (from 0) of a comma-separated list of numbers; the last one
// repeats; 0 when there is none.
int32_t nthNumber(const std::string& list, int n) {
    std::vector<int32_t> numbers;
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(start, comma - start);
        if (item.find_first_not_of(" \t") != std::string::npos)
            numbers.push_back(static_cast<int32_t>(strtol(item.c_str(), nullptr, 0)));
        start = comma + 1;
    }
    if (numbers.empty()) return 0;
    return numbers[static_cast<size_t>(n) < numbers.size() ? static_cast<size_t>(n) : numbers.size() - 1];
}

// Appends "time stamp, edition, call, result" to the journal.
void journal(const char* edition, const char* call, HRESULT result) {
    Path path;
    if (!installFile(DOCUMENT_SERVER_JOURNAL_FILE, path)) return;
    char line[256];
    int length = snprintf(line, sizeof line, "%s\t%s\t%s\t0x%08x\r\n", LocalTimeStamp().text, edition, call,
                          static_cast<unsigned>(result));
    OwnedHandle file(CreateFileA(path.Text(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) return;
    SetFilePointer(file.Get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file.Get(), line, static_cast<DWORD>(length), &written, nullptr);
}

// ---- Objects, their reference counts, and the process's state -----------------------

class StandInObject;

struct State {
    std::vector<std::unique_ptr<StandInObject>> objects;
    std::set<KUASIHANDLE> serviceHandles;
    int userQueries[5] = {};  // per edition, the back end last
};

State& state() {
    static State s;
    return s;
}

int queryIndex(const char* edition) {
    for (size_t i = 0; i < std::size(editions); ++i)
        if (strcmp(editions[i].name, edition) == 0) return static_cast<int>(i);
    return static_cast<int>(std::size(editions));
}

// The next number of a per-edition list, counting the queries of the process.
int32_t nextUsers(const char* edition) {
    std::string list;
    setting(edition, "Users", list);
    return nthNumber(list, state().userQueries[queryIndex(edition)]++);
}

// What every object shares: its edition, kind and reference count.
class StandInObject {
public:
    StandInObject(const char* edition, const char* kind) : edition_(edition), kind_(kind) {}
    virtual ~StandInObject() = default;

    DocumentServerObject Describe() const { return {edition_, kind_, references_, releasesPastZero_}; }

protected:
    ULONG addReference() { return static_cast<ULONG>(++references_); }
    // A release past zero is counted; the object stays until the next reset.
    ULONG releaseReference() {
        if (references_ == 0) {
            ++releasesPastZero_;
            return 0;
        }
        return static_cast<ULONG>(--references_);
    }
    // Offers IUnknown and the one interface of the object.
    HRESULT query(REFIID iid, const IID& offered, IUnknown* self, void** object) {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, offered)) {
            *object = self;
            addReference();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    std::string edition_;
    const char* kind_;
    int32_t references_ = 1;
    int32_t releasesPastZero_ = 0;
};

template <class T>
T* keep(T* object) {
    state().objects.emplace_back(object);
    return object;
}

// A connection of SimplyConnectZOLT: the cabinets of one document server.
class CabinetConnection : public StandInObject, public ICabinetAdmin {
public:
    explicit CabinetConnection(const Edition& server) : StandInObject(server.name, "connection"), server_(server) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return query(iid, IID_ICabinetAdmin, static_cast<ICabinetAdmin*>(this), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return releaseReference(); }

    HRESULT STDMETHODCALLTYPE SelectProduct(int32_t productCode) override {
        HRESULT failure = configuredResult(server_.name, "SelectProduct");
        if (failure != S_OK) return failure;
        if (productCode != server_.productCode) return E_INVALIDARG;
        selected_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectedUsers(int32_t* users) override {
        if (users == nullptr) return E_POINTER;
        if (!selected_) return E_UNEXPECTED_CALL;
        HRESULT failure = configuredResult(server_.name, "GetConnectedUsers");
        if (failure != S_OK) return failure;
        *users = nextUsers(server_.name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StartAllCabinets() override { return cabinets("StartAllCabinets"); }
    HRESULT STDMETHODCALLTYPE StopAllCabinets() override { return cabinets("StopAllCabinets"); }

private:
    // Returned for a call that needs a product selected first.
    static constexpr HRESULT E_UNEXPECTED_CALL = static_cast<HRESULT>(0x8000FFFFL);

    HRESULT cabinets(const char* call) {
        HRESULT result = selected_ ? configuredResult(server_.name, call) : E_UNEXPECTED_CALL;
        journal(server_.name, call, result);
        return result;
    }

    const Edition& server_;
    bool selected_ = false;
};

// The administration interface of the back-end edition.
class BackEndAdmin : public StandInObject, public IBackEndAdmin {
public:
    BackEndAdmin() : StandInObject(BACK_END, "back-end admin") {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // The administration interface has no identifier of its own here:
        // it is only ever handed out, never asked for.
        return query(iid, IID_IUnknown, static_cast<IBackEndAdmin*>(this), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return releaseReference(); }

    HRESULT STDMETHODCALLTYPE GetUserList(int32_t listKind, int32_t* count, void*** users,
                                          int32_t* errorCode) override {
        if (count == nullptr || users == nullptr || errorCode == nullptr) return E_POINTER;
        *count = 0;
        *users = nullptr;
        *errorCode = 0;
        if (listKind != 1) return E_INVALIDARG;
        HRESULT failure = configuredResult(BACK_END, "GetUserList");
        if (failure != S_OK) {
            std::string code;
            *errorCode = setting(BACK_END, "UserListError", code)
                             ? static_cast<int32_t>(strtoul(code.c_str(), nullptr, 0))
                             : failure;
            return failure;
        }
        int32_t connected = nextUsers(BACK_END);
        if (connected <= 0) return S_OK;
        // A list no server would hand out (a number mistyped in the file)
        // is refused as one that could not be made.
        if (connected > USER_LIST_LIMIT) {
            *errorCode = E_OUTOFMEMORY;
            return E_OUTOFMEMORY;
        }
        void** list = static_cast<void**>(CoTaskMemAlloc(sizeof(void*) * static_cast<size_t>(connected)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (int32_t i = 0; i < connected; ++i) {
            char name[32];
            int length = snprintf(name, sizeof name, "user%d", static_cast<int>(i + 1));
            list[i] = CoTaskMemAlloc(static_cast<size_t>(length) + 1);
            if (list[i] != nullptr) memcpy(list[i], name, static_cast<size_t>(length) + 1);
        }
        *count = connected;
        *users = list;
        return S_OK;
    }
};

// The back-end edition's service object of SimpleKuasiAuthenticate.
class BackEndService : public StandInObject, public IBackEndService {
public:
    BackEndService() : StandInObject(BACK_END, "back-end service") {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return query(iid, IID_IBackEndService, static_cast<IBackEndService*>(this), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return releaseReference(); }

    HRESULT STDMETHODCALLTYPE ConnectAdminTool(void** block, IBackEndAdmin** admin) override {
        if (block == nullptr || admin == nullptr) return E_POINTER;
        *block = nullptr;
        *admin = nullptr;
        HRESULT failure = configuredResult(BACK_END, "ConnectAdminTool");
        if (failure != S_OK) return failure;
        *block = CoTaskMemAlloc(16);
        if (*block == nullptr) return E_OUTOFMEMORY;
        memset(*block, 0, 16);
        *admin = keep(new BackEndAdmin());
        return S_OK;
    }
};

const Edition* editionOfKind(DWORD kind) {
    for (const Edition& edition : editions)
        if (edition.kind == kind) return &edition;
    return nullptr;
}

// The administrator SimplyConnectZOLT accepts, when the file names one.
bool acceptedAdministrator(const char* user, const char* password, const char* domain) {
    const struct {
        const char* key;
        const char* given;
    } parts[] = {{"Name", user}, {"Password", password}, {"Domain", domain}};
    std::string expected;
    for (const auto& part : parts)
        if (setting("Administrator", part.key, expected) && expected != (part.given ? part.given : ""))
            return false;
    return true;
}

}  // namespace

// ---- SimpleZOLTConnection ----------------------------------------------------------------

extern "C" int32_t SUITE_CALL SimplyConnectZOLT(int32_t mode, int32_t reserved1, const char* role, DWORD server0,
                                                DWORD server1, DWORD server2, DWORD server3, DWORD server4,
                                                DWORD server5, int32_t reserved2, int32_t reserved3, const char* user,
                                                const char* password, const char* domain, KATMHANDLE* instance,
                                                IUnknown** connection) {
    (void)server1, (void)server2, (void)server3, (void)server4, (void)server5;
    if (instance == nullptr || connection == nullptr) return E_POINTER;
    const Edition* edition = editionOfKind(server0);
    if (mode != 1 || reserved1 != 0 || reserved2 != 0 || reserved3 != 0 || role == nullptr ||
        strcmp(role, "ADMIN") != 0 || edition == nullptr)
        return E_INVALIDARG;
    if (!acceptedAdministrator(user, password, domain)) return E_ACCESSDENIED;
    HRESULT failure = configuredResult(edition->name, "Connect");
    if (failure != S_OK) return failure;
    *instance = ServerInfoStandInNewInstance(edition->name);
    *connection = static_cast<ICabinetAdmin*>(keep(new CabinetConnection(*edition)));
    return S_OK;
}

// ---- SimpleKUASI and kuasi -------------------------------------------------------------

struct KuasiService {
    int unused;
};

extern "C" int32_t SUITE_CALL SimpleKuasiAuthenticate(int32_t mode, int32_t reserved1, int32_t reserved2,
                                                      const char* user, int32_t reserved3, const char* password,
                                                      int32_t reserved4, KUASIHANDLE* handle, IUnknown** service) {
    if (handle == nullptr || service == nullptr) return E_POINTER;
    if (mode != 1 || reserved1 != 0 || reserved2 != 0 || reserved3 != 0 || reserved4 != 0) return E_INVALIDARG;
    if (user == nullptr || strcmp(user, "SvrProc") != 0 || password == nullptr ||
        Fnv1a(password) != SERVICE_PASSWORD_HASH)
        return E_ACCESSDENIED;
    HRESULT failure = configuredResult(BACK_END, "Authenticate");
    if (failure != S_OK) return failure;
    KUASIHANDLE made = new KuasiService{};
    state().serviceHandles.insert(made);
    *handle = made;
    *service = static_cast<IBackEndService*>(keep(new BackEndService()));
    return S_OK;
}

// On Windows kuasi.dll and SimpleKUASI.dll are two stand-ins with a list
// each: kuasi's knows no handle, so it answers E_INVALIDARG and the handle
// stays until the process ends (callers do not examine the result).
extern "C" int32_t SUITE_CALL KuasiReleaseServiceHandle(KUASIHANDLE handle) {
    if (state().serviceHandles.erase(handle) == 0) return E_INVALIDARG;
    delete handle;
    return S_OK;
}

// ---- Tests ----------------------------------------------------------------------------

std::vector<DocumentServerObject> DocumentServerStandInObjects() {
    std::vector<DocumentServerObject> objects;
    for (const auto& object : state().objects) objects.push_back(object->Describe());
    return objects;
}

int32_t DocumentServerStandInOutstanding() {
    int32_t held = static_cast<int32_t>(state().serviceHandles.size());
    for (const auto& object : state().objects)
        if (object->Describe().references > 0) ++held;
    return held;
}

void DocumentServerStandInReset() {
    for (KUASIHANDLE handle : state().serviceHandles) delete handle;
    state() = State{};
}
