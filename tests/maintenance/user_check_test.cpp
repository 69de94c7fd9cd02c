// The connected-user check in this process, where what it holds can be read
// back: every COM object released exactly once, every library handle,
// decoded credential, task memory block and file handle given back, on
// every way through the check.
#include "maintenance/user_check.h"
#include "maintenance/messages.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "standins/credential_text_standin.h"
#include "standins/document_server_standin.h"
#include "standins/server_info_standin.h"
#include "guard_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Switches the user check on with the chosen editions and retry count. Sleep 3, rotSize 100 and
// generation 5 match the defaults taken without Hostcare.ini. Everything else stays
// zero-initialised, so pointer fields are null.
MaintenanceSettings Settings(uint32_t flags, int32_t retry) {
    MaintenanceSettings settings{};
    settings.checkUsers = 1;
    settings.retryCount = retry;
    settings.sleepMinutes = 3;
    settings.productFlags = flags;
    settings.rotSize = 100;
    settings.generation = 5;
    return settings;
}

struct ReleasePath {
    const char* name;
    uint32_t flags;
    std::string behaviour;
    int32_t retry;
    int result;
    size_t objects;  // COM objects handed out on the way
    std::string serverInfoFirst = "";
    std::string missingKeys = "";
};

// On every path, failures included, each handed-out object must end with zero references and no
// release past zero. Nothing may be left outstanding. Only "every edition stopped" and "the back
// end without users" return 1. For example, Users=2,0 with retry 2 finds two users on the first
// query and none on the second, so the check succeeds.
TEST(UserCheck, EveryObjectAndHandleIsReleasedOnEveryPath) {
    // All three editions are selected, but not the back end, which its own paths select alone.
    const uint32_t all = PRODUCT_VTX | PRODUCT_CS | PRODUCT_HMX;
    const ReleasePath paths[] = {
        {"every edition stopped", all, "", 1, 1, 3},
        {"users stay", all, "[VTX]\r\nUsers=1\r\n", 2, 0, 3},
        {"the CS connection fails", all, "[CS]\r\nConnect=0x80004005\r\n", 1, 0, 0},
        {"the HMX stop fails", all, "[HMX]\r\nStopAllCabinets=0x80004005\r\n", 1, 0, 2},
        {"a user query fails", all, "[HMX]\r\nGetConnectedUsers=0x80004005\r\n", 1, 0, 2},
        {"a product selection fails", all, "[VTX]\r\nSelectProduct=0x80004005\r\n", 1, 0, 3},
        {"the restart fails", all, "[VTX]\r\nUsers=1\r\n[CS]\r\nStartAllCabinets=0x80004005\r\n", 1, 0, 3},
        {"no server information for VTX", all, "", 1, 0, 2, "[ServerInfo 0x0100]\r\nResult=0x80070002\r\n"},
        {"no server list", all, "", 1, 0, 0, "[Server]\r\nResult=0x80070002\r\n"},
        {"a credential key missing", all, "", 1, 0, 0, "", "1"},
        {"the back end without users", PRODUCT_ZOLT_BACK, "[Back]\r\nUsers=2,0\r\n", 2, 1, 2},
        {"back-end users stay", PRODUCT_ZOLT_BACK, "[Back]\r\nUsers=2\r\n", 2, 0, 2},
        {"the back end refuses the service user", PRODUCT_ZOLT_BACK, "[Back]\r\nAuthenticate=0x80070005\r\n", 1, 0,
         0},
        {"the administration tool fails", PRODUCT_ZOLT_BACK, "[Back]\r\nConnectAdminTool=0x80004005\r\n", 1, 0, 1},
        {"the user list fails", PRODUCT_ZOLT_BACK, "[Back]\r\nGetUserList=0x80004005\r\n", 1, 0, 2},
        {"RETRY 0 on the back end", PRODUCT_ZOLT_BACK, "", 0, 0, 2},
    };
    for (const ReleasePath& p : paths) {
        SCOPED_TRACE(p.name);
        NightHost host;
        WriteDocumentServers(host, p.flags, p.behaviour, p.serverInfoFirst, p.missingKeys);
        // Resetting after the servers are written makes the object list cover only this check. The
        // reset at the end gives the next path an empty list.
        DocumentServerStandInReset();
        // Task memory is compared with a baseline rather than zero, since blocks may already be
        // held before the check starts.
        long taskMemory = SandboxTaskMemoryOutstanding();

        EXPECT_EQ(checkUsersAndStopCabinets(Settings(p.flags, p.retry)), p.result);

        std::vector<DocumentServerObject> objects = DocumentServerStandInObjects();
        EXPECT_EQ(objects.size(), p.objects);
        for (const DocumentServerObject& object : objects) {
            EXPECT_EQ(object.references, 0) << object.edition << " " << object.kind;
            EXPECT_EQ(object.releasesPastZero, 0) << object.edition << " " << object.kind;
        }
        EXPECT_EQ(DocumentServerStandInOutstanding(), 0);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
        EXPECT_EQ(CredentialTextStandInOutstanding(), 0);
        EXPECT_EQ(SandboxTaskMemoryOutstanding(), taskMemory);
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
        DocumentServerStandInReset();
    }
}

// Both functions refuse a null object with 0x80070057 before touching anything, and leave the
// status log empty.
TEST(UserCheck, NullObjectsAreRefusedWithoutARecord) {
    NightHost host;
    MaintenanceSettings settings = Settings(PRODUCT_VTX | PRODUCT_ZOLT_BACK, 1);
    EXPECT_EQ(stopAllCabinets(settings, PRODUCT_VTX, nullptr), static_cast<int32_t>(0x80070057));
    EXPECT_EQ(waitForNoBackEndUsers(settings, nullptr), static_cast<int32_t>(0x80070057));
    EXPECT_TRUE(host.StatusRecords().empty());
}

// With only VTX selected, authenticateBackEnd fails with 0x8004021C. It leaves both out-parameters
// at their starting null and writes no record.
TEST(UserCheck, AuthenticationNeedsTheBackEndEdition) {
    NightHost host;
    WriteDocumentServers(host, PRODUCT_VTX);
    IUnknown* service = nullptr;
    KUASIHANDLE handle = nullptr;
    EXPECT_EQ(authenticateBackEnd(Settings(PRODUCT_VTX, 1), &service, &handle), 0x8004021Cu);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(host.StatusRecords().empty());
}

// A quit message ends the wait after a query at once; the next query
// follows without the rest of the ten minutes.
TEST(UserCheck, AQuitMessageEndsOneWaitAndTheNextQueryFollows) {
    NightHost host;
    WriteDocumentServers(host, PRODUCT_VTX, "[VTX]\r\nUsers=1,0\r\n");
    DocumentServerStandInReset();
    // The quit message is posted before the check starts, so it is already queued when the first
    // wait begins. With Users=1,0 and retry 3, the first query records "Retry : 1/3". The wait
    // then ends with a ">>SleepTimes" record, the second query finds no user, and the result is 1.
    PostQuitMessage(0);
    EXPECT_EQ(checkUsersAndStopCabinets(Settings(PRODUCT_VTX, 3)), 1);
    std::vector<StatusRecord> records = host.StatusRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], Record(hostcareText(TEXT_USERS_CONNECTED), 0, "Retry : 1/3"));
    EXPECT_EQ(records[1], Record(hostcareText(TEXT_OTHER_ERROR), 0, ">>SleepTimes"));
    EXPECT_EQ(Journal(host, true), std::vector<std::string>{"2007/03/05 02:00:00 VTX StopAllCabinets 0x00000000"});
    DocumentServerStandInReset();
}

}  // namespace

namespace {

// The back-end service user's password and the credentials' key text live
// in the program only masked.
TEST(UserCheck, TheProgramHoldsNoSecretInPlain) {
    // The size floor makes sure a real program was read. Otherwise the absence checks would pass
    // trivially on an empty or tiny file.
    std::string program = ReadHostFile(HOSTCARE_HOSTCARE_PATH);
    ASSERT_FALSE(program.empty());
    ASSERT_GT(program.size(), 100000u);
    // Neither the full text nor the shorter fragments may appear anywhere in the program bytes.
    for (const char* secret : {"K-PO-UL-EN-DRAB-VOST-QUEL-MIRN-FOTH", "DRAB-VOST", "qlvx"})
        EXPECT_EQ(program.find(secret), std::string::npos) << secret;
}

}  // namespace
