// Expirex's service operations and its wait for the ticket manager, against
// the sandbox's service table and the stand-ins of KSvrInfo and KATMgr, on
// the instant sandbox clock: the result codes, how long each wait lasts, and
// every handle, record and instance released.
#include "cleanup/web_service_control.h"

#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "standins/server_info_standin.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const char KSVRINFO[] = "C:\\Suite\\KSvrInfo.ini";

class WebServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.WriteSuiteRegistry();
        UseHostIni("");
        ServerInfoStandInResetVersionRequests();
        start = time(nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    void UseHostIni(const std::string& host) {
        this->host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n" + host);
    }
    void WriteTable(const std::string& text) const { std::ofstream(host.root() + "/services.txt") << text; }
    // Seconds of the sandbox clock since the test began.
    long Elapsed() const { return static_cast<long>(time(nullptr) - start); }

    SandboxHost host;
    time_t start = 0;
};

TEST_F(WebServiceControlTest, QueryGivesTheStateCode) {
    struct Case {
        const char* line;  // OakTomcatService's line; empty: not in the table
        int32_t result;
        int32_t state;  // -1: left as it was
    } cases[] = {
        {"stopped auto", 0, SVC_STATE_STOPPED},
        {"start_pending auto", 0, SVC_STATE_START_PENDING},
        {"stop_pending auto", 0, SVC_STATE_STOP_PENDING},
        {"running auto", 0, SVC_STATE_RUNNING},
        {"continue_pending auto", 0, SVC_STATE_CONTINUE_PENDING},
        {"pause_pending auto", 0, SVC_STATE_PAUSE_PENDING},
        {"paused auto", 0, SVC_STATE_PAUSED},
        {"0 auto", 0, SVC_ERR_OPERATION},
        {"8 auto", 0, SVC_ERR_OPERATION},
        {"", 0, SVC_STATE_NOT_INSTALLED},
        {"running auto open=denied", SVC_ERR_OPEN_SERVICE, -1},
        {"running auto query=denied", SVC_ERR_OPERATION, -1},
    };
    for (const Case& c : cases) {
        WriteTable(*c.line ? std::string("OakTomcatService ") + c.line + "\n" : "OakWebService2 running auto\n");
        int32_t state = -1;
        EXPECT_EQ(QuerySuiteServiceState("OakTomcatService", state), c.result) << c.line;
        EXPECT_EQ(state, c.state) << c.line;
    }
    UseHostIni("[Host]\r\nServiceManager=denied\r\n");
    int32_t state = -1;
    EXPECT_EQ(QuerySuiteServiceState("OakTomcatService", state), SVC_ERR_OPEN_MANAGER);
    EXPECT_EQ(state, -1);
}

TEST_F(WebServiceControlTest, StartAndStopResultsAndHowLongTheyTake) {
    struct Case {
        const char* line;  // OakTomcatService's line; empty: not in the table
        bool stop;         // else start
        int32_t result;
        long seconds;            // of the sandbox clock
        const char* stateAfter;  // the state word the table holds afterwards
    } cases[] = {
        {"", false, SVC_ERR_OPEN_SERVICE, 0, nullptr},
        {"", true, SVC_ERR_OPEN_SERVICE, 0, nullptr},
        {"running auto", false, SVC_ERR_OPERATION, 0, "running"},
        {"stopped disabled", false, SVC_ERR_OPERATION, 0, "stopped"},
        {"stopped auto start=refuse", false, SVC_ERR_OPERATION, 0, "stopped"},
        {"stopped auto start=30", false, 0, 0, "start_pending"},  // no wait for it to run
        {"stopped auto", true, SVC_ERR_OPERATION, 0, "stopped"},
        {"running auto stop=refuse", true, SVC_ERR_OPERATION, 0, "running"},
        {"running auto", true, 0, 0, "stopped"},  // stopped at the first reading: no wait
        {"running auto stop=3", true, 0, 3, "stopped"},
        {"running auto stop=59.5", true, 0, 60, "stopped"},  // the last reading still counts
        {"running auto stop=60.5", true, SVC_ERR_TIMEOUT, 60, "stop_pending"},
        {"running auto stop=never", true, SVC_ERR_TIMEOUT, 60, "stop_pending"},
        {"running auto query=denied", true, SVC_ERR_TIMEOUT, 0, "stopped"},  // state unreadable: no wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.stop ? " stop" : " start"));
        WriteTable(*c.line ? std::string("OakTomcatService ") + c.line + "\n" : "OakWebService2 running auto\n");
        time_t before = time(nullptr);
        int32_t result = c.stop ? StopSuiteService("OakTomcatService") : StartSuiteService("OakTomcatService");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(time(nullptr) - before, c.seconds);
        if (c.stateAfter) {
            std::ifstream in(host.root() + "/services.txt");
            std::string name, state;
            in >> name >> state;
            EXPECT_EQ(state, c.stateAfter);
        }
    }
}

// A quit message ends the one-second wait it arrives in; the stop wait
// still makes its remaining polls.
TEST_F(WebServiceControlTest, AQuitMessageShortensOnlyOneWait) {
    WriteTable("OakTomcatService running auto stop=never\n");
    PostQuitMessage(0);
    EXPECT_EQ(StopSuiteService("OakTomcatService"), SVC_ERR_TIMEOUT);
    EXPECT_EQ(Elapsed(), 59);
}

TEST_F(WebServiceControlTest, PumpingWaitDispatchesMessagesAndKeepsItsLength) {
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), 0x0400, 1, 2));
    PumpingWait(15);
    EXPECT_EQ(Elapsed(), 15);
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));  // taken and dispatched

    UseHostIni("[Host]\r\nMessageWait=fail\r\n");
    PumpingWait(15);  // a failed wait ends it
    EXPECT_EQ(Elapsed(), 15);
}

// A close that fails on the service's handle still lets the manager's be
// closed: no handle of either survives an operation (checked on tear-down).
TEST_F(WebServiceControlTest, AFailingCloseLeavesNoHandleOpen) {
    WriteTable("OakTomcatService running auto close=fail\nOakWebService2 stopped auto close=fail\n");
    int32_t state = 0;
    EXPECT_EQ(QuerySuiteServiceState("OakTomcatService", state), 0);
    EXPECT_EQ(state, SVC_STATE_RUNNING);
    EXPECT_EQ(SandboxOpenHandleCount(), 0u);
    EXPECT_EQ(StopSuiteService("OakTomcatService"), 0);
    EXPECT_EQ(SandboxOpenHandleCount(), 0u);
    EXPECT_EQ(StartSuiteService("OakWebService2"), 0);
}

TEST_F(WebServiceControlTest, TicketManagerWait) {
    const std::string katm = "[ServerInfo 0x2000]\r\nAddress1=1,http://suitesv01:8080/katm\r\n";
    const std::string late = "OakTomcatService was not able to be begun in time.";
    const std::string longAddress(2048, 'a');
    struct Case {
        const char* what;
        std::string file;  // KSvrInfo.ini; empty: none
        int32_t minutes;
        bool answered;
        long seconds;
        int32_t requests;  // version requests made
        std::vector<std::string> log;
    } cases[] = {
        {"answers at once", katm, 1, true, 0, 1, {}},
        {"answers at the second attempt", katm + "[TicketManager]\r\nAnswerFrom=2\r\n", 1, true, 15, 2, {}},
        {"answers at the ninth attempt", katm + "[TicketManager]\r\nAnswerFrom=9\r\n", 3, true, 120, 9, {}},
        {"never answers", katm + "[TicketManager]\r\nAnswerFrom=never\r\n", 1, false, 60, 4, {late}},
        {"answers too late", katm + "[TicketManager]\r\nAnswerFrom=5\r\n", 1, false, 60, 4, {late}},
        {"no instance", katm + "[TicketManager]\r\nCreate=fail\r\n", 1, false, 0, 0, {"KATMCreateInstance Error"}},
        {"no server information", "", 1, false, 0, 0, {"[0x80070002]"}},
        {"server information refused", "[ServerInfo 0x2000]\r\nResult=0x80004005\r\n", 1, false, 0, 0,
         {"[0x80004005]"}},
        // The record must name the ticket manager, in a text the 2048-byte
        // buffer holds.
        {"no entries", "[ServerInfo 0x2000]\r\n", 1, false, 0, 0, {"[0x8004021a]"}},
        {"no entry of kind 1", "[ServerInfo 0x2000]\r\nAddress1=3,http://other\r\n", 1, false, 0, 0,
         {"[0x8004021a]"}},
        {"address of 2048 characters", "[ServerInfo 0x2000]\r\nAddress1=1," + longAddress + "\r\n", 1, false, 0, 0,
         {"[0x0000007a]"}},
        {"address of 2047 characters",
         "[ServerInfo 0x2000]\r\nAddress1=1," + longAddress.substr(1) + "\r\n[TicketManager]\r\nAddress=" +
             longAddress.substr(1) + "\r\n",
         1, true, 0, 1, {}},
        {"the first entry of kind 1",
         "[ServerInfo 0x2000]\r\nAddress1=3,http://other\r\nAddress2=1,http://katm\r\nAddress3=1,http://old\r\n"
         "[TicketManager]\r\nAddress=http://katm\r\n",
         1, true, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        fresh.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n");
        if (!c.file.empty()) fresh.WriteFile(KSVRINFO, c.file);
        ServerInfoStandInResetVersionRequests();
        time_t before = time(nullptr);
        EXPECT_EQ(WaitForTicketManager(c.minutes), c.answered);
        EXPECT_EQ(time(nullptr) - before, c.seconds);
        EXPECT_EQ(ServerInfoStandInVersionRequests(), c.requests);
        EXPECT_EQ(ServerInfoStandInOutstanding(), 0);
        EXPECT_EQ(fresh.LogTexts(), c.log);
    }
}

}  // namespace
