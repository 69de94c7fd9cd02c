// The document server stand-ins' configuration: the bytes of
// DocumentServer.ini, then what Hostcare's user check does with every
// edition (connect, select the product, count the users, stop and start the
// cabinets) and with the back end (authenticate, connect the administration
// tool, list the users). Whatever the file holds, every object and handle
// handed out is released once and every block freed.
#include "contracts/authentication.h"
#include "contracts/document_server.h"
#include "contracts/server_info.h"
#include "fuzz/fuzz_host.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "standins/document_server_standin.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

void WriteText(const std::string& relative, const std::string& text) {
    WriteHostFile(relative, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Runs one edition through the user check. A failed connect must hand back neither the instance
// nor the connection. A successful one must hand back both, and both are released here, so a leak
// or an extra release shows in the entry point's checks.
void ExamineEdition(DWORD kind, int32_t productCode) {
    KATMHANDLE instance = nullptr;
    IUnknown* connection = nullptr;
    int32_t rc = SimplyConnectZOLT(1, 0, "ADMIN", kind, 0, 0, 0, 0, 0, 0, 0, "admin", "secret", "KELDA", &instance,
                                   &connection);
    if (rc != 0) {
        Check(instance == nullptr && connection == nullptr);
        return;
    }
    Check(instance != nullptr && connection != nullptr);
    ICabinetAdmin* admin = nullptr;
    // A refused or null interface skips only the administration calls; the connection and instance
    // are still released below.
    if (connection->QueryInterface(IID_ICabinetAdmin, reinterpret_cast<void**>(&admin)) == S_OK && admin != nullptr) {
        admin->SelectProduct(productCode);
        // The user count is read three times on the same selection. Its values are never checked;
        // only what the calls hand out and take back matters.
        for (int query = 0; query < 3; ++query) {
            int32_t users = 0;
            admin->GetConnectedUsers(&users);
        }
        admin->StopAllCabinets();
        admin->StartAllCabinets();
        admin->Release();
    }
    connection->Release();
    KATMReleaseInstance(instance, 1);
}

void ExamineBackEnd() {
    KUASIHANDLE handle = nullptr;
    IUnknown* service = nullptr;
    // On failure either out value may still be set, so each is released only when it is non-null.
    if (SimpleKuasiAuthenticate(1, 0, 0, "SvrProc", 0, "K-PO-UL-EN-DRAB-VOST-QUEL-MIRN-FOTH", 0, &handle, &service) !=
        0) {
        if (handle != nullptr) KuasiReleaseServiceHandle(handle);
        if (service != nullptr) service->Release();
        return;
    }
    IBackEndService* backEnd = nullptr;
    if (service->QueryInterface(IID_IBackEndService, reinterpret_cast<void**>(&backEnd)) == S_OK && backEnd) {
        void* block = nullptr;
        IBackEndAdmin* admin = nullptr;
        backEnd->ConnectAdminTool(&block, &admin);
        // The block belongs to the caller and goes back through CoTaskMemFree, which the
        // task-memory count of the entry point measures.
        if (block != nullptr) CoTaskMemFree(block);
        if (admin != nullptr) {
            int32_t count = 0, error = 0;
            void** users = nullptr;
            admin->GetUserList(1, &count, &users, &error);
            // The list is a task-memory array of count entries. Each non-null entry is freed
            // before the array itself.
            if (users != nullptr) {
                for (int32_t i = 0; i < count; ++i)
                    if (users[i] != nullptr) CoTaskMemFree(users[i]);
                CoTaskMemFree(users);
            }
            admin->Release();
        }
        backEnd->Release();
    }
    service->Release();
    KuasiReleaseServiceHandle(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Done once per process: the install directory, a registry value naming C:\Suite as
    // INSTALLDIR, and a clock that stands still.
    static const bool host = [] {
        std::filesystem::create_directories(FuzzHost() + "/drives/c/Suite");
        WriteText("HKLM.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=\"C:\\\\Suite\"\r\n");
        WriteText("host.ini", "[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n");
        return true;
    }();
    (void)host;
    std::error_code ignored;
    // Removes the file left by the previous input so each input starts without it.
    std::filesystem::remove(FuzzHost() + "/drives/c/Suite/" DOCUMENT_SERVER_JOURNAL_FILE, ignored);
    WriteHostFile("drives/c/Suite/" DOCUMENT_SERVER_STANDIN_FILE, data, size);
    // Taken before any call, so the final check compares against this input's start and not
    // against zero.
    long taskMemory = SandboxTaskMemoryOutstanding();
    DocumentServerStandInReset();

    const struct {
        DWORD kind;
        int32_t code;
    } editions[] = {{0x0100, 4}, {0x0200, 3}, {0x0400, 5}, {0x0800, 6}};
    for (const auto& edition : editions) ExamineEdition(edition.kind, edition.code);
    ExamineBackEnd();

    Check(DocumentServerStandInOutstanding() == 0);
    for (const DocumentServerObject& object : DocumentServerStandInObjects()) Check(object.releasesPastZero == 0);
    Check(SandboxTaskMemoryOutstanding() == taskMemory);
    // Resets again so the counts of the next input start empty.
    DocumentServerStandInReset();
    return 0;
}
