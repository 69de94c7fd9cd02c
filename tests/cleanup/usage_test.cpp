// Asking Expirex for help answers on standard output and does nothing else.
#include "support/sandbox_host.h"
#include "ticket_store.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

const std::string expirex = HOSTCARE_EXPIREX_PATH;

TEST(UsageTest, HelpRequestsPrintUsageAndLeaveStoreAndLogAlone) {
    SandboxHost host;
    host.WriteSuiteRegistry();
    host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=1\r\n");
    host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\master");
    const std::string old = "C:\\Oak\\var\\common\\pine_ticket\\master\\old";
    host.WriteFile(old, "x");
    SetCreationTime(host, old, time(nullptr) - 30 * 86400);

    for (const char* request : {"/?", "/help", "/HELP", "/Help"}) {
        SCOPED_TRACE(request);
        ProgramRun run = RunProgram(expirex, {request});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput.rfind("Expirex: deletes expired authentication tickets", 0), 0u);
        EXPECT_NE(run.standardOutput.find("KeepingLimit   0-99"), std::string::npos);
        EXPECT_EQ(run.standardError, "");
        EXPECT_TRUE(host.Exists(old));
        EXPECT_FALSE(host.Exists("C:\\Suite\\log\\Expirex.log"));
    }
    // The same store is swept by a run: help was the only thing that spared it.
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(host.Exists(old));
}

}  // namespace
