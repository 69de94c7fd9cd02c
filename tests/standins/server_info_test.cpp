// The stand-ins of the server information library and the ticket manager
// library: records as the callers read them, results from KSvrInfo.ini, and
// everything handed out released again.
#include "contracts/server_info.h"
#include "contracts/ticket_manager.h"
#include "standins/server_info_standin.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

namespace {

const char INI[] = "C:\\Suite\\KSvrInfo.ini";

class ServerInfoTest : public ::testing::Test {
protected:
    // Each test starts from the usual suite registry, which also creates C:\Suite\log in the
    // sandbox.
    void SetUp() override { host.WriteSuiteRegistry(); }
    void TearDown() override { EXPECT_EQ(ServerInfoStandInOutstanding(), 0); }
    SandboxHost host;
};

// The fields as a 32-bit caller counts them.
DWORD Field32(const void* record, size_t index) {
    // Copying the bytes with memcpy reads the word without assuming alignment; index n is byte
    // offset 4 * n, so index 4 is offset 16.
    DWORD value;
    memcpy(&value, static_cast<const char*>(record) + 4 * index, sizeof value);
    return value;
}

TEST_F(ServerInfoTest, ServerListCarriesTheFlagWordAtOffset16) {
    // Flags parse in hex or decimal (4097 is 0x1001) and are 0 without the key. A Result key
    // replaces success even when flags are given. A file without [Server], or no file at all,
    // gives 0x80070002.
    struct Case {
        const char* file;  // null: no file
        int32_t result;
        DWORD flags;
    } cases[] = {
        {"[Server]\r\nProductFlags=0x0F01\r\n", 0, 0x0F01},
        {"[Server]\r\nProductFlags=4097\r\nResult=0\r\n", 0, 0x1001},
        {"[Server]\r\n", 0, 0},
        {"[Server]\r\nProductFlags=0x0100\r\nResult=0x80040154\r\n", static_cast<int32_t>(0x80040154), 0},
        {"[Other]\r\nx=1\r\n", static_cast<int32_t>(0x80070002), 0},
        {nullptr, static_cast<int32_t>(0x80070002), 0},
    };
    for (const Case& c : cases) {
        // The file is deleted for the null case, so that case sees no INI at all rather than the
        // previous case's file.
        if (c.file) host.WriteFile(INI, c.file);
        else std::remove(host.HostPath(INI).c_str());
        KsiServerList* list = nullptr;
        EXPECT_EQ(KsiRecvServer2(0, &list), c.result) << (c.file ? c.file : "no file");
        // On a failed call the out pointer must stay null, and nothing is freed, so TearDown still
        // finds nothing outstanding.
        if (c.result != 0) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        // The raw word at byte 16 and the named field must agree, which pins the record layout to
        // what a 32-bit caller reads.
        EXPECT_EQ(Field32(list, 4), c.flags);
        EXPECT_EQ(list->productFlags, c.flags);
        EXPECT_EQ(KsiFreeServerInfoList2(list, 1), 0);
    }
}

TEST_F(ServerInfoTest, ServerInformationRecordsByProductKind) {
    // A 3000-character address checks that a long text comes back whole.
    std::string longAddress(3000, 'a');
    // Sections are named by product kind in hex, and each AddressN value is a kind, a comma, then
    // the text.
    host.WriteFile(INI, "[Server]\r\nProductFlags=0x0100\r\n"
                        "[ServerInfo 0x2000]\r\nAddress1=3,ignored\r\nAddress2=1,http://suitesv01:8080/katm\r\n"
                        "[ServerInfo 0x0100]\r\nAddress1=1," + longAddress + "\r\n"
                        "[ServerInfo 0x0200]\r\nResult=0x80004005\r\n"
                        "[ServerInfo 0x0400]\r\n");
    KsiServerInfo* info = nullptr;
    // The two entries expected show that this kind reads the [ServerInfo 0x2000] section.
    ASSERT_EQ(KsiGetServerInfo(0, KSI_KIND_TICKET_MANAGER, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Field32(info, 2), 2u);  // the count is the third 32-bit field
    ASSERT_EQ(info->addressCount, 2);
    EXPECT_EQ(info->addresses[0].kind, 3u);
    EXPECT_STREQ(info->addresses[0].text, "ignored");
    EXPECT_EQ(info->addresses[1].kind, 1u);
    EXPECT_STREQ(info->addresses[1].text, "http://suitesv01:8080/katm");
    // Entries are 16 bytes apart, each beginning with its kind.
    EXPECT_EQ(Field32(reinterpret_cast<const char*>(info->addresses) + 16, 0), 1u);
    EXPECT_EQ(KsiFreeServerAuthInfo(info), 0);

    info = nullptr;
    // 256 is 0x0100, the section holding the long address.
    ASSERT_EQ(KsiGetServerInfo(0, 256, &info), 0);
    ASSERT_EQ(info->addressCount, 1);
    EXPECT_EQ(std::string(info->addresses[0].text), longAddress);
    EXPECT_EQ(KsiFreeServerAuthInfo(info), 0);

    info = nullptr;
    // 512 is 0x0200, whose Result key makes the call fail and leaves the record null.
    EXPECT_EQ(KsiGetServerInfo(0, 512, &info), static_cast<int32_t>(0x80004005));
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(KsiFreeServerAuthInfo(info), 0);  // a null record is accepted
    // 2048 is 0x0800, which has no section.
    EXPECT_EQ(KsiGetServerInfo(0, 2048, &info), static_cast<int32_t>(0x80070002));  // no section

    // 1024 is 0x0400, present but empty: a zero count and a null address array.
    ASSERT_EQ(KsiGetServerInfo(0, 1024, &info), 0);  // a section without entries
    EXPECT_EQ(info->addressCount, 0);
    EXPECT_EQ(info->addresses, nullptr);
    EXPECT_EQ(KsiFreeServerAuthInfo(info), 0);
}

TEST_F(ServerInfoTest, TicketManagerAnswersAsConfigured) {
    const char* address = "http://suitesv01:8080/katm";
    // Returns false only when creation fails. Otherwise it records the GetVersion result, frees
    // the version information only on success, and always releases the instance.
    auto attempt = [&](int32_t& result) {
        KATMHANDLE instance = KATMCreateInstance(address, 0);
        if (instance == nullptr) return false;
        KATMVersionInfo version;
        result = KATMGetVersion(instance, &version);
        if (result == 0) KATMFreeVersionInfo(&version);
        KATMReleaseInstance(instance, 1);
        return true;
    };
    // AnswerFrom=3 counts requests across instances, since each attempt creates a new one:
    // requests 1 and 2 fail, and 3 and 4 succeed.
    host.WriteFile(INI, "[TicketManager]\r\nAnswerFrom=3\r\nAddress=http://suitesv01:8080/katm\r\n");
    int32_t results[4];
    for (int32_t& result : results) ASSERT_TRUE(attempt(result));
    EXPECT_NE(results[0], 0);
    EXPECT_NE(results[1], 0);
    EXPECT_EQ(results[2], 0);  // the third request is the first answered
    EXPECT_EQ(results[3], 0);
    // Creation succeeds only for the Address the file configures.
    EXPECT_EQ(KATMCreateInstance("http://elsewhere/katm", 0), nullptr);  // not the configured address

    host.WriteFile(INI, "[TicketManager]\r\nAnswerFrom=never\r\n");
    int32_t result = 0;
    ASSERT_TRUE(attempt(result));
    EXPECT_NE(result, 0);
    // Create=fail makes creation return null, so attempt returns false.
    host.WriteFile(INI, "[TicketManager]\r\nCreate=fail\r\n");
    EXPECT_FALSE(attempt(result));
    host.WriteFile(INI, "");
    // With an empty file, creation still succeeds for this address.
    ASSERT_TRUE(attempt(result));  // answers at once by default
    EXPECT_EQ(result, 0);
}

}  // namespace
