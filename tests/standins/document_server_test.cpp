// The stand-ins of the document server libraries: real COM objects whose
// methods sit at the contract's vtable indices, behaviour from
// DocumentServer.ini, the journal of cabinet stops and starts, and the
// credential decoding that hostcare-seal's encoding feeds.
#include "contracts/authentication.h"
#include "contracts/document_server.h"
#include "contracts/server_info.h"
#include "contracts/text_utilities.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "standins/credential_text_standin.h"
#include "standins/document_server_standin.h"
#include "standins/server_info_standin.h"
#include "support/sandbox_host.h"
#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The settings the document server objects read: per-edition results and user lists, the [Back]
// section and an optional [Administrator]. Tests rewrite it between calls, and the change takes
// effect on objects that are already connected, as BackEndServiceFollowsTheFile shows.
const char CONFIG[] = "C:\\Suite\\DocumentServer.ini";
// Gets one line for each StopAllCabinets or StartAllCabinets call: host time, edition, method and
// result as eight hex digits, separated by tabs and ended by CRLF. The time is always the Start
// written in SetUp.
const char JOURNAL[] = "C:\\Suite\\DocumentServer.journal";

// Each test starts from the suite's registry and a host clock set to a fixed start. At the end,
// TearDown requires that every object, server-info handle, decoded credential and task-memory
// block the test was given has been handed back.
class DocumentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.WriteSuiteRegistry();
        host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n");
        // Clears objects left by an earlier test, so that DocumentServerStandInObjects lists only
        // this test's.
        DocumentServerStandInReset();
        // Records the task-memory blocks already outstanding, so TearDown compares against this
        // baseline rather than zero.
        taskMemory = SandboxTaskMemoryOutstanding();
    }
    void TearDown() override {
        EXPECT_EQ(DocumentServerStandInOutstanding(), 0);
        // A Release past zero is counted on the object rather than freeing it twice. Only the test
        // that provokes one may have it, and that test resets before TearDown runs.
        for (const DocumentServerObject& object : DocumentServerStandInObjects())
            EXPECT_EQ(object.releasesPastZero, 0) << object.edition << " " << object.kind;
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
        EXPECT_EQ(CredentialTextStandInOutstanding(), 0);
        // Every block returned by ConnectAdminTool or GetUserList must have gone back through
        // CoTaskMemFree to meet the baseline.
        EXPECT_EQ(SandboxTaskMemoryOutstanding(), taskMemory);
        // Resets again, so the next test starts empty even if this one leaked.
        DocumentServerStandInReset();
    }

    // A connection to the edition of a product kind, as Hostcare makes it.
    int32_t Connect(DWORD kind, KATMHANDLE& instance, IUnknown*& connection, const char* user = "admin",
                    const char* password = "secret", const char* domain = "KELDA", const char* role = "ADMIN") {
        // Returns 0 and fills both out pointers on success; on refusal it returns the failing code
        // and leaves both null. The default credentials match the [Administrator] section that
        // ConnectionsAreRefused writes, and they connect when the file has no such section.
        return SimplyConnectZOLT(1, 0, role, kind, 0, 0, 0, 0, 0, 0, 0, user, password, domain, &instance,
                                 &connection);
    }

    SandboxHost host;
    long taskMemory = 0;
};

// A method of an object called by its vtable index, as a caller compiled
// against the suite's own headers would call it.
template <class... Arguments>
HRESULT CallSlot(void* object, int index, Arguments... arguments) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, Arguments...);
    // A COM object's first word points to its vtable. Slots 0 to 2 are QueryInterface, AddRef and
    // Release, so the interface's own methods start at 3. For example, CallSlot(connection, 38,
    // &users) calls table[38](connection, &users). The method type is deduced from the arguments,
    // hence the explicit int32_t{5}.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Method>(table[index])(object, arguments...);
}

TEST_F(DocumentServerTest, ObjectsAnswerTheirInterfacesAndCountTheirReferences) {
    KATMHANDLE instance = nullptr;
    IUnknown* connection = nullptr;
    // Kind 0x0100 gives the edition recorded as "VTX", as checked below.
    ASSERT_EQ(Connect(0x0100, instance, connection), 0);
    ASSERT_NE(instance, nullptr);

    void* admin = nullptr;
    EXPECT_EQ(connection->QueryInterface(IID_ICabinetAdmin, &admin), S_OK);
    // The same pointer comes back, so the connection object itself implements ICabinetAdmin.
    EXPECT_EQ(admin, static_cast<void*>(connection));
    void* unknown = nullptr;
    EXPECT_EQ(connection->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // other is preset to a non-null value, so the test proves that a failed query clears it.
    void* other = &admin;
    EXPECT_EQ(connection->QueryInterface(IID_IBackEndService, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(connection->QueryInterface(IID_ICabinetAdmin, nullptr), E_POINTER);

    // Only one object exists, because each successful query counts another reference on the
    // connection instead of making an object.
    std::vector<DocumentServerObject> objects = DocumentServerStandInObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].edition, "VTX");
    EXPECT_EQ(objects[0].kind, "connection");
    // The count of 3 is 1 from Connect plus the two successful queries; the failed queries add
    // none.
    EXPECT_EQ(objects[0].references, 3);
    // AddRef returns the new count. The four releases that follow take it from 4 down to 0.
    EXPECT_EQ(connection->AddRef(), 4u);
    for (ULONG left : {3u, 2u, 1u, 0u}) EXPECT_EQ(connection->Release(), left);
    // One release too many is counted, never a use after free.
    EXPECT_EQ(connection->Release(), 0u);
    // The extra release is recorded, not acted on.
    EXPECT_EQ(DocumentServerStandInObjects()[0].releasesPastZero, 1);
    EXPECT_EQ(KATMReleaseInstance(instance, 1), 0);
    // Resets now because TearDown would otherwise fail on the deliberate extra release.
    DocumentServerStandInReset();
}

TEST_F(DocumentServerTest, MethodsSitAtTheirVtableIndices) {
    // Users lists the counts that successive GetConnectedUsers calls return. [Back] Users=2 makes
    // a user list of two names.
    host.WriteFile(CONFIG, "[CS]\r\nUsers=7,0\r\n[Back]\r\nUsers=2\r\n");
    KATMHANDLE instance = nullptr;
    IUnknown* connection = nullptr;
    // Kind 0x0400 is the CS edition, which the journal lines name.
    ASSERT_EQ(Connect(0x0400, instance, connection), 0);
    int32_t users = -1;
    EXPECT_EQ(CallSlot(connection, 3, int32_t{5}), S_OK);  // SelectProduct, CS's code
    EXPECT_EQ(CallSlot(connection, 38, &users), S_OK);     // GetConnectedUsers
    EXPECT_EQ(users, 7);
    EXPECT_EQ(CallSlot(connection, 4), E_NOTIMPL);         // a slot no program calls
    EXPECT_EQ(CallSlot(connection, 45), S_OK);             // StopAllCabinets
    EXPECT_EQ(CallSlot(connection, 44), S_OK);             // StartAllCabinets
    // Both calls are journaled with result 0, since the [CS] section configures no results.
    EXPECT_EQ(host.ReadFile(JOURNAL),
              "2007/03/05 02:00:00\tCS\tStopAllCabinets\t0x00000000\r\n"
              "2007/03/05 02:00:00\tCS\tStartAllCabinets\t0x00000000\r\n");
    connection->Release();
    KATMReleaseInstance(instance, 1);

    KUASIHANDLE handle = nullptr;
    IUnknown* service = nullptr;
    // Only the program name "SvrProc" together with this exact password is accepted, as
    // BackEndServiceFollowsTheFile shows.
    ASSERT_EQ(SimpleKuasiAuthenticate(1, 0, 0, "SvrProc", 0, "K-PO-UL-EN-DRAB-VOST-QUEL-MIRN-FOTH", 0, &handle,
                                      &service),
              0);
    IBackEndService* backEnd = nullptr;
    ASSERT_EQ(service->QueryInterface(IID_IBackEndService, reinterpret_cast<void**>(&backEnd)), S_OK);
    void* block = nullptr;
    IBackEndAdmin* admin = nullptr;
    // Hands back a task-memory block as well as the admin object. The block must be freed, or
    // TearDown's baseline check fails.
    EXPECT_EQ(CallSlot(backEnd, 17, &block, &admin), S_OK);  // ConnectAdminTool
    ASSERT_NE(admin, nullptr);
    CoTaskMemFree(block);
    int32_t count = 0, error = -1;
    void** list = nullptr;
    // The array and each name in it are task memory, and the count 2 comes from [Back] Users=2.
    EXPECT_EQ(CallSlot(admin, 80, int32_t{1}, &count, &list, &error), S_OK);  // GetUserList
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(static_cast<char*>(list[1]), "user2");
    // Frees each name first, then the array.
    for (int i = 0; i < count; ++i) CoTaskMemFree(list[i]);
    CoTaskMemFree(list);
    admin->Release();
    backEnd->Release();
    service->Release();
    EXPECT_EQ(KuasiReleaseServiceHandle(handle), 0);
    EXPECT_EQ(KuasiReleaseServiceHandle(handle), E_INVALIDARG);  // released once only
}

TEST_F(DocumentServerTest, ConfiguredResultsAndUserCountsPerEdition) {
    // Spaces are allowed between listed counts. Hex codes set one method's result for one edition,
    // and methods without one return S_OK.
    host.WriteFile(CONFIG,
                   "[VTX]\r\nUsers=3, 1,0\r\nStopAllCabinets=0x80004005\r\n"
                   "[HMX]\r\nSelectProduct=0x80070005\r\n"
                   "[VTXP]\r\nGetConnectedUsers=0x8004000A\r\nStartAllCabinets=0x80040001\r\n");
    struct Case {
        DWORD kind;
        int32_t productCode;
        HRESULT select;
        std::vector<int32_t> users;  // successive queries
        HRESULT query, stop, start;
    } cases[] = {
        {0x0100, 4, S_OK, {3, 1, 0, 0}, S_OK, E_FAIL, S_OK},
        {0x0800, 6, static_cast<HRESULT>(0x80070005), {}, S_OK, S_OK, S_OK},
        {0x0200, 3, S_OK, {}, static_cast<HRESULT>(0x8004000A), S_OK, static_cast<HRESULT>(0x80040001)},
        {0x0400, 5, S_OK, {0, 0}, S_OK, S_OK, S_OK},
    };
    // Runs the cases in order. Only editions whose SelectProduct succeeds reach the cabinet calls,
    // so the HMX case adds nothing to the journal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        KATMHANDLE instance = nullptr;
        IUnknown* connection = nullptr;
        ASSERT_EQ(Connect(c.kind, instance, connection), 0);
        ICabinetAdmin* admin = nullptr;
        ASSERT_EQ(connection->QueryInterface(IID_ICabinetAdmin, reinterpret_cast<void**>(&admin)), S_OK);
        int32_t users = -1;
        EXPECT_EQ(admin->GetConnectedUsers(&users), static_cast<HRESULT>(0x8000FFFF));  // nothing selected yet
        // Passes a code that is not the edition's own: 3 for VTX, 4 for the others. It is refused
        // with E_INVALIDARG, unless the section configures a SelectProduct failure, which wins
        // even for the wrong code; HMX returns 0x80070005 both times.
        EXPECT_EQ(admin->SelectProduct(c.productCode == 4 ? 3 : 4), c.select == S_OK ? E_INVALIDARG : c.select);
        EXPECT_EQ(admin->SelectProduct(c.productCode), c.select);
        if (c.select == S_OK) {
            // With Users "3, 1,0", VTX answers 3, then 1, then 0, and a fourth query still answers
            // 0.
            for (int32_t expected : c.users) {
                EXPECT_EQ(admin->GetConnectedUsers(&users), S_OK);
                EXPECT_EQ(users, expected);
            }
            // Editions without listed counts are queried once to see the configured
            // GetConnectedUsers result. For VTXP that is 0x8004000A.
            if (c.users.empty()) {
                EXPECT_EQ(admin->GetConnectedUsers(&users), c.query);
            }
            // The configured result is both returned and written to the journal line.
            EXPECT_EQ(admin->StopAllCabinets(), c.stop);
            EXPECT_EQ(admin->StartAllCabinets(), c.start);
        }
        admin->Release();
        connection->Release();
        KATMReleaseInstance(instance, 1);
    }
    // Lines follow the case order. VTX's stop is logged with its configured failure, and HMX never
    // got that far.
    EXPECT_EQ(host.ReadFile(JOURNAL),
              "2007/03/05 02:00:00\tVTX\tStopAllCabinets\t0x80004005\r\n"
              "2007/03/05 02:00:00\tVTX\tStartAllCabinets\t0x00000000\r\n"
              "2007/03/05 02:00:00\tVTXP\tStopAllCabinets\t0x00000000\r\n"
              "2007/03/05 02:00:00\tVTXP\tStartAllCabinets\t0x80040001\r\n"
              "2007/03/05 02:00:00\tCS\tStopAllCabinets\t0x00000000\r\n"
              "2007/03/05 02:00:00\tCS\tStartAllCabinets\t0x00000000\r\n");
}

TEST_F(DocumentServerTest, ConnectionsAreRefusedAsConfiguredAndHandOutNothing) {
    // Once [Administrator] is present, the user name, password and domain must match it.
    host.WriteFile(CONFIG,
                   "[Administrator]\r\nName=admin\r\nPassword=secret\r\nDomain=KELDA\r\n"
                   "[HMX]\r\nConnect=0x800706BA\r\n");
    struct Case {
        const char* name;
        DWORD kind;
        const char* password;
        const char* role;
        int32_t result;
    } cases[] = {
        {"configured failure", 0x0800, "secret", "ADMIN", static_cast<int32_t>(0x800706BA)},
        {"wrong password", 0x0100, "wrong", "ADMIN", E_ACCESSDENIED},
        {"no password", 0x0100, nullptr, "ADMIN", E_ACCESSDENIED},
        {"not the administration role", 0x0100, "secret", "USER", E_INVALIDARG},
        {"a record of no document server", 0x2000, "secret", "ADMIN", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KATMHANDLE instance = nullptr;
        IUnknown* connection = nullptr;
        EXPECT_EQ(Connect(c.kind, instance, connection, "admin", c.password, "KELDA", c.role), c.result);
        EXPECT_EQ(instance, nullptr);
        EXPECT_EQ(connection, nullptr);
    }
    EXPECT_TRUE(DocumentServerStandInObjects().empty());
}

TEST_F(DocumentServerTest, BackEndServiceFollowsTheFile) {
    const char* const password = "K-PO-UL-EN-DRAB-VOST-QUEL-MIRN-FOTH";
    KUASIHANDLE handle = nullptr;
    IUnknown* service = nullptr;
    // This password differs from the accepted one only in its last character.
    EXPECT_EQ(SimpleKuasiAuthenticate(1, 0, 0, "SvrProc", 0, "K-PO-UL-EN-DRAB-VOST-QUEL-MIRN-FOTx", 0, &handle,
                                      &service),
              E_ACCESSDENIED);
    // The right password under the program name "Admin" is refused as well.
    EXPECT_EQ(SimpleKuasiAuthenticate(1, 0, 0, "Admin", 0, password, 0, &handle, &service), E_ACCESSDENIED);
    // A configured Authenticate failure is returned even with valid credentials, and no service is
    // handed out.
    host.WriteFile(CONFIG, "[Back]\r\nAuthenticate=0x80040111\r\n");
    EXPECT_EQ(SimpleKuasiAuthenticate(1, 0, 0, "SvrProc", 0, password, 0, &handle, &service),
              static_cast<int32_t>(0x80040111));
    EXPECT_EQ(service, nullptr);

    // The file is rewritten so that authentication succeeds and only ConnectAdminTool fails.
    host.WriteFile(CONFIG, "[Back]\r\nConnectAdminTool=0x80040112\r\n");
    ASSERT_EQ(SimpleKuasiAuthenticate(1, 0, 0, "SvrProc", 0, password, 0, &handle, &service), 0);
    IBackEndService* backEnd = nullptr;
    ASSERT_EQ(service->QueryInterface(IID_IBackEndService, reinterpret_cast<void**>(&backEnd)), S_OK);
    // block is preset non-null, so the test proves that the failed call clears it.
    void* block = &handle;
    IBackEndAdmin* admin = nullptr;
    EXPECT_EQ(backEnd->ConnectAdminTool(&block, &admin), static_cast<HRESULT>(0x80040112));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(admin, nullptr);

    // A configured GetUserList failure also passes UserListError out through the last argument.
    host.WriteFile(CONFIG, "[Back]\r\nGetUserList=0x80040113\r\nUserListError=1234\r\n");
    // Succeeds now that the file no longer sets a failure, without reconnecting.
    ASSERT_EQ(backEnd->ConnectAdminTool(&block, &admin), S_OK);
    CoTaskMemFree(block);
    int32_t count = -1, error = 0;
    // users is preset non-null to prove that both the failure and the empty list set it to null.
    void** users = &block;
    EXPECT_EQ(admin->GetUserList(1, &count, &users, &error), static_cast<HRESULT>(0x80040113));
    EXPECT_EQ(error, 1234);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(users, nullptr);
    // Users=0 gives a count of 0 and a null list, not an empty allocated array.
    host.WriteFile(CONFIG, "[Back]\r\nUsers=0\r\n");
    EXPECT_EQ(admin->GetUserList(1, &count, &users, &error), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(users, nullptr);
    admin->Release();
    backEnd->Release();
    service->Release();
    KuasiReleaseServiceHandle(handle);
    // No cabinet call was made, so the journal file is never created.
    EXPECT_FALSE(host.Exists(JOURNAL));  // the back end has no cabinets
}

TEST_F(DocumentServerTest, CredentialsDecodeWithTheKeyAndBitsTheyWereEncodedWith) {
    // The texts are a single character, plain letters, spaces with quotes, semicolons and an
    // equals sign, and 190 bytes.
    for (const std::string& text : {std::string("a"), std::string("suiteadmin"), std::string("P@ss w0rd;=\"x\""),
                                    std::string(190, 'z')}) {
        std::string stored = sealing::Credential(text);
        char* decoded = nullptr;
        // Decoding uses the same key and 56 bits that sealing::Credential encodes with, and
        // returns 0 on success.
        ASSERT_EQ(DecodeCredentialText(stored.c_str(), sealing::CREDENTIAL_KEY, 56, &decoded), 0) << text;
        EXPECT_EQ(decoded, text);
        // Every decoded buffer must go back through FreeDecodedBuffer, as TearDown's
        // CredentialTextStandInOutstanding check requires.
        FreeDecodedBuffer(decoded);
    }
    // A wrong key, other bits, unencoded text or an empty string all return 13, and an empty key
    // returns 87.
    struct Case {
        const char* name;
        std::string stored;
        const char* key;
        int bits;
        int result;
    } cases[] = {
        {"another key", sealing::Credential("admin"), "abcd", 56, 13},
        {"other bits", sealing::Credential("admin"), sealing::CREDENTIAL_KEY, 64, 13},
        {"plain text", "admin", sealing::CREDENTIAL_KEY, 56, 13},
        {"empty", "", sealing::CREDENTIAL_KEY, 56, 13},
        {"no key", sealing::Credential("admin"), "", 56, 87},
    };
    for (const Case& c : cases) {
        // decoded is preset to its own address, a non-null value, so each case proves that failure
        // sets it to null.
        char* decoded = reinterpret_cast<char*>(&decoded);
        EXPECT_EQ(DecodeCredentialText(c.stored.c_str(), c.key, c.bits, &decoded), c.result) << c.name;
        EXPECT_EQ(decoded, nullptr) << c.name;
    }
    // A null output pointer returns 87 even for input that would already fail to decode.
    EXPECT_EQ(DecodeCredentialText("x", "abcd", 56, nullptr), 87);
}

TEST_F(DocumentServerTest, HostcareSealEncodesACredentialForTheUserInformationFile) {
    // Runs the built tool through the shell. The single quotes keep "suite admin" as one argument.
    FILE* tool = popen((std::string(HOSTCARE_SEAL_PATH) + " credential 'suite admin'").c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char line[512] = "";
    ASSERT_NE(fgets(line, sizeof line, tool), nullptr);
    EXPECT_EQ(pclose(tool), 0);
    std::string stored(line);
    // The tool ends its line with a newline, which is stripped before decoding.
    ASSERT_EQ(stored.back(), '\n');
    stored.pop_back();
    char* decoded = nullptr;
    ASSERT_EQ(DecodeCredentialText(stored.c_str(), sealing::CREDENTIAL_KEY, 56, &decoded), 0);
    EXPECT_STREQ(decoded, "suite admin");
    FreeDecodedBuffer(decoded);
}

// The tool's help and its wrong command lines name what they are about.
TEST(HostcareSealTest, HelpIsTheUsageAndAWrongArgumentIsNamed) {
    // Each help spelling exits 0 and starts its output with the usage line; rfind(x, 0) == 0 is a
    // starts-with test.
    for (const char* help : {"--help", "-h", "/?"}) {
        ProgramRun run = RunProgram(HOSTCARE_SEAL_PATH, {help});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput.rfind("usage: hostcare-seal auth DIR COUNT AGE_DAYS", 0), 0u);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    } wrong[] = {
        {{}, "hostcare-seal: a command is needed\n"},
        {{"frob"}, "hostcare-seal: unknown command \"frob\"\n"},
        {{"auth", "d", "x", "3"}, "hostcare-seal: COUNT \"x\" is not a whole number of 0 or more\n"},
        {{"auth", "d", "1", "old"}, "hostcare-seal: AGE_DAYS \"old\" is not a number of days\n"},
        {{"master", "d", "1"}, "hostcare-seal: master needs DIR COUNT AGE_DAYS\n"},
        {{"auth", "d", "0", "1", "--bogus"}, "hostcare-seal: unknown option \"--bogus\"\n"},
        {{"auth", "d", "0", "1", "--name"}, "hostcare-seal: --name needs a value\n"},
        {{"credential"}, "hostcare-seal: credential needs exactly one TEXT\n"},
    };
    // Each wrong command line exits with 2, prints nothing on standard output and begins its error
    // output with the given text.
    for (const Case& c : wrong) {
        ProgramRun run = RunProgram(HOSTCARE_SEAL_PATH, c.arguments);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.standardError.rfind(c.says, 0), 0u) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
    }
}

}  // namespace
