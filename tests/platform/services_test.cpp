// The service control manager of the sandbox: the Windows results and last
// errors of each call, stops and starts that take their time on the sandbox
// clock, the table written back in its own layout, one table for every
// process (the hostcare-sc tool included), and no handle left open.
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Each test runs on a sandbox clock at instant speed from a fixed Start time. That Start time is
// what every until= stamp and journal time below is measured from.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { host.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n"); }
    // A test that leaves any service or manager handle open fails here.
    void TearDown() override { EXPECT_EQ(SandboxOpenHandleCount(), 0u); }

    // The temporary ofstream is closed at the end of the statement. The whole text is therefore on
    // disk before the next API call reads it.
    void WriteTable(const std::string& text) const { std::ofstream(host.root() + "/services.txt") << text; }
    // The file is read in binary, so \r\n endings and missing final newlines survive. That lets
    // the text be compared byte for byte with what the manager wrote back.
    std::string Table() const {
        std::ifstream in(host.root() + "/services.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The current state of a service, read as the programs read it; 0 when
    // it cannot be read.
    DWORD State(const char* name) {
        // A fresh manager and service are opened on each call. Each read therefore goes through
        // the table again, as another program would.
        SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = manager ? OpenServiceA(manager, name, SERVICE_QUERY_STATUS) : nullptr;
        SERVICE_STATUS status = {};
        // QueryServiceStatus runs only when both opens worked. A failed open or query yields 0,
        // and no row in these tests expects 0 from a readable state.
        bool read = service && QueryServiceStatus(service, &status);
        // Both handles are closed whatever happened, so the TearDown count stays at zero.
        if (service) CloseServiceHandle(service);
        if (manager) CloseServiceHandle(manager);
        return read ? status.dwCurrentState : 0;
    }

    SandboxHost host;
};

// A text with every byte of the literal, NUL bytes included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N includes the literal's terminating NUL, so N - 1 keeps every byte before it, inner NULs
    // included. For example, Bytes("\0\n") is two bytes, where std::string("\0\n") would be empty.
    return std::string(text, N - 1);
}

// The integer value of each call appears in the trace text of a failing row.
enum class Call { Query, Stop, Start, Disable };

// One call on a freshly opened service: its result, its last error and the
// state afterwards.
struct CallCase {
    // The line holds name, state and start type, then optional key=value behaviours such as
    // stop=never or query=denied.
    const char* line;  // the service's line in the table
    Call call;
    BOOL result;
    // This is compared only when result is FALSE.
    DWORD error;        // the last error after a failure
    // For a Query row this is the state the call itself returned; for the other calls it is what
    // State() reads afterwards.
    DWORD stateAfter;   // dwCurrentState read afterwards
};

// Each row writes a one-line table and opens Svc with full access. It makes one call, then checks
// the result, the last error and the state afterwards. For example, stop=never lets the stop
// succeed but leaves the state at STOP_PENDING.
TEST_F(ServicesTest, EachCallGivesTheWindowsResult) {
    const CallCase cases[] = {
        {"Svc running auto", Call::Stop, TRUE, 0, SERVICE_STOPPED},
        {"Svc paused auto", Call::Stop, TRUE, 0, SERVICE_STOPPED},
        {"Svc stopped auto", Call::Stop, FALSE, ERROR_SERVICE_NOT_ACTIVE, SERVICE_STOPPED},
        {"Svc stop_pending auto", Call::Stop, FALSE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL, SERVICE_STOP_PENDING},
        {"Svc start_pending auto", Call::Stop, FALSE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL, SERVICE_START_PENDING},
        {"Svc running auto stop=refuse", Call::Stop, FALSE, ERROR_INVALID_SERVICE_CONTROL, SERVICE_RUNNING},
        {"Svc running auto stop=never", Call::Stop, TRUE, 0, SERVICE_STOP_PENDING},
        {"Svc stopped demand", Call::Start, TRUE, 0, SERVICE_RUNNING},
        {"Svc running auto", Call::Start, FALSE, ERROR_SERVICE_ALREADY_RUNNING, SERVICE_RUNNING},
        {"Svc stop_pending auto", Call::Start, FALSE, ERROR_SERVICE_ALREADY_RUNNING, SERVICE_STOP_PENDING},
        {"Svc stopped disabled", Call::Start, FALSE, ERROR_SERVICE_DISABLED, SERVICE_STOPPED},
        {"Svc stopped auto start=refuse", Call::Start, FALSE, ERROR_SERVICE_REQUEST_TIMEOUT, SERVICE_STOPPED},
        {"Svc stopped auto start=never", Call::Start, TRUE, 0, SERVICE_START_PENDING},
        {"Svc running auto query=denied", Call::Query, FALSE, ERROR_ACCESS_DENIED, 0},
        {"Svc 9 auto", Call::Query, TRUE, 0, 9},  // a state value outside 1 to 7 is passed on
        {"Svc running auto config=denied", Call::Disable, FALSE, ERROR_ACCESS_DENIED, SERVICE_RUNNING},
        {"Svc running auto", Call::Disable, TRUE, 0, SERVICE_RUNNING},
    };
    for (const CallCase& c : cases) {
        // Several rows share a line such as "Svc running auto", so the trace adds the call number
        // to tell them apart.
        SCOPED_TRACE(std::string(c.line) + " call " + std::to_string(static_cast<int>(c.call)));
        // Each row replaces the whole table, so no state carries over from the row before.
        WriteTable(std::string(c.line) + "\n");
        SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        SC_HANDLE service = OpenServiceA(manager, "Svc", SERVICE_ALL_ACCESS);
        ASSERT_NE(service, nullptr);
        SERVICE_STATUS status = {};
        // A sentinel value. A failing call that never sets its own last error would leave 12345
        // and miss the expected code.
        SetLastError(12345);
        BOOL result = FALSE;
        switch (c.call) {
            case Call::Query: result = QueryServiceStatus(service, &status); break;
            case Call::Stop: result = ControlService(service, SERVICE_CONTROL_STOP, &status); break;
            case Call::Start: result = StartServiceA(service, 0, nullptr); break;
            case Call::Disable:
                result = ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                break;
        }
        EXPECT_EQ(result, c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // Only a successful query fills status; a refused one leaves it zeroed.
        if (c.call == Call::Query && c.result) {
            EXPECT_EQ(status.dwCurrentState, c.stateAfter);
        }
        // The state is read through a new manager, which also shows that the change reached the
        // table.
        if (c.call != Call::Query) {
            EXPECT_EQ(State("Svc"), c.stateAfter);
        }
        if (c.call == Call::Disable && c.result) {
            // A successful disable must be written back into services.txt as the start type.
            EXPECT_NE(Table().find(" disabled"), std::string::npos);
        }
        EXPECT_TRUE(CloseServiceHandle(service));
        EXPECT_TRUE(CloseServiceHandle(manager));
    }
}

// This test covers how opening the manager and a service fails, and what each kind of handle
// allows. It also checks which config changes are refused and what a second close does.
TEST_F(ServicesTest, OpeningTheManagerAndAService) {
    WriteTable("Present running auto\nGuarded running auto open=denied\n");
    SetLastError(0);
    // A database name other than the active one fails with ERROR_DATABASE_DOES_NOT_EXIST, and a
    // machine name fails as an unavailable server.
    EXPECT_EQ(OpenSCManagerA(nullptr, "ServicesFailed", SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));
    EXPECT_EQ(OpenSCManagerA("OTHERSERVER", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));

    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);  // null: the active database
    ASSERT_NE(manager, nullptr);
    struct {
        const char* name;
        DWORD error;
    } opens[] = {{"Missing", ERROR_SERVICE_DOES_NOT_EXIST},
                 {"Guarded", ERROR_ACCESS_DENIED},
                 {"", ERROR_INVALID_NAME}};
    // Each bad open returns null, and each sets its own last error: an unknown name, a service
    // marked open=denied, and an empty name.
    for (const auto& open : opens) {
        EXPECT_EQ(OpenServiceA(manager, open.name, SERVICE_ALL_ACCESS), nullptr) << open.name;
        EXPECT_EQ(GetLastError(), open.error) << open.name;
    }
    // Only SERVICE_QUERY_STATUS is asked for; the denials below depend on that.
    SC_HANDLE service = OpenServiceA(manager, "PRESENT", SERVICE_QUERY_STATUS);  // names without case
    ASSERT_NE(service, nullptr);
    // The count is the manager and this one service.
    EXPECT_EQ(SandboxOpenHandleCount(), 2u);

    // A service handle is not a manager, and it grants only what was asked.
    EXPECT_EQ(OpenServiceA(service, "Present", SERVICE_ALL_ACCESS), nullptr);
    // A service handle passed where a manager is needed is ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SERVICE_STATUS status;
    // A stop needs access that the query-only handle was not given.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The reverse case: a manager handle passed where a service is needed is ERROR_INVALID_HANDLE.
    EXPECT_FALSE(QueryServiceStatus(manager, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A config change needs access that the query-only handle lacks.
    EXPECT_FALSE(ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Only the start type can be changed, and only to a start type.
    SC_HANDLE full = OpenServiceA(manager, "Present", SERVICE_ALL_ACCESS);
    ASSERT_NE(full, nullptr);
    // Any change to the service type is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(ChangeServiceConfigA(full, SERVICE_WIN32_OWN_PROCESS, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // 5 is not accepted as a start type and is refused the same way.
    EXPECT_FALSE(ChangeServiceConfigA(full, SERVICE_NO_CHANGE, 5, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseServiceHandle(full));
    // The refused changes left the table exactly as written.
    EXPECT_EQ(Table(), "Present running auto\nGuarded running auto open=denied\n");

    EXPECT_TRUE(CloseServiceHandle(service));
    // A handle that is already closed fails a second close with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseServiceHandle(service));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseServiceHandle(manager));
}

TEST_F(ServicesTest, ManagerRefusedDeniedOrTableUnusable) {
    // No table: a host without services.
    SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OpenServiceA(manager, "Any", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_TRUE(CloseServiceHandle(manager));

    // The rows are, in order: no start type, an unknown state, an unknown start type, a stop value
    // that is not a number, an unknown key, and the same name twice when case is ignored.
    const char* broken[] = {"Svc running\n", "Svc sleeping auto\n", "Svc running weekly\n",
                            "Svc running auto stop=soon\n", "Svc running auto colour=red\n",
                            "Svc running auto\nsvc stopped auto\n"};
    for (const char* table : broken) {
        WriteTable(table);
        // A malformed table refuses the manager itself, before any service is named.
        EXPECT_EQ(OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS), nullptr) << table;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BADDB)) << table;
    }

    // A NUL byte anywhere in a line: the table is refused like any other
    // malformed one. Read in a child bounded in time, as a reader that does
    // not move past the byte would never end.
    const std::string withNul[] = {Bytes("SvcAlder\0 running auto\n"),
                                   Bytes("\0\n"),
                                   Bytes("Svc running auto ; note \0\n"),
                                   Bytes("Svc running auto\nOther \0stopped demand\n"),
                                   Bytes("Svc\trunning\tauto\0")};
    for (const std::string& table : withNul) {
        WriteTable(table);
        // Each NUL table is opened in a forked child. If the read never ends, alarm(10) kills the
        // child, WIFEXITED is false, and the row fails instead of hanging the run.
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            alarm(10);
            bool refused = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS) == nullptr;
            // _exit leaves without running atexit handlers or static destructors. The child's copy
            // of the test state therefore does nothing more.
            _exit(refused && GetLastError() == ERROR_BADDB ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The table's size names the row in a failure, since its text holds NUL bytes.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << table.size();
    }

    WriteTable("Svc running auto\n");
    // ServiceManager=denied in the host ini refuses the manager even though the table is valid.
    host.WriteHostIni("[Host]\r\nServiceManager=denied\r\n");
    EXPECT_EQ(OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Slow takes 3 s to stop and 1.5 s to start; Stuck never finishes stopping.
TEST_F(ServicesTest, StopsAndStartsTakeTheirTimeOnTheSandboxClock) {
    WriteTable("Slow running auto stop=3 start=1.5\nStuck running auto stop=never\n");
    SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE slow = OpenServiceA(manager, "Slow", SERVICE_ALL_ACCESS);
    SC_HANDLE stuck = OpenServiceA(manager, "Stuck", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(manager && slow && stuck);

    SERVICE_STATUS status;
    // The stop returns at once with STOP_PENDING and a wait hint of 3000 ms, taken from stop=3.
    // The table records the end as until=, three seconds after the Start time.
    ASSERT_TRUE(ControlService(slow, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(status.dwWaitHint, 3000u);
    EXPECT_NE(Table().find("until=2007/03/05T02:00:03.000"), std::string::npos) << Table();
    ASSERT_TRUE(ControlService(stuck, SERVICE_CONTROL_STOP, &status));
    // At 2999 ms the stop is still pending. The one extra millisecond reaches the until time, and
    // the next read finds the service stopped.
    Sleep(2999);
    EXPECT_EQ(State("Slow"), static_cast<DWORD>(SERVICE_STOP_PENDING));
    Sleep(1);
    EXPECT_EQ(State("Slow"), static_cast<DWORD>(SERVICE_STOPPED));
    // Once a pending state has settled, its until= is dropped from the table.
    EXPECT_EQ(Table().find("until="), std::string::npos) << "settled and written back: " << Table();

    // The start begins at the three-second mark. With start=1.5 it settles at 4.500 seconds, as
    // the journal shows.
    ASSERT_TRUE(StartServiceA(slow, 0, nullptr));
    EXPECT_EQ(State("Slow"), static_cast<DWORD>(SERVICE_START_PENDING));
    Sleep(1500);
    EXPECT_EQ(State("Slow"), static_cast<DWORD>(SERVICE_RUNNING));

    // A full day of sandbox time does not end a stop=never stop.
    Sleep(24 * 3600 * 1000);
    EXPECT_EQ(State("Stuck"), static_cast<DWORD>(SERVICE_STOP_PENDING));
    // In rewritten lines the state is padded to 17 characters and the start type to 10, but only
    // when more fields follow. For example, "running" gets 10 spaces, while "auto" at line end
    // gets none.
    EXPECT_EQ(Table(), "Slow running          auto      stop=3 start=1.5\nStuck stop_pending     auto      stop=never\n");
    // Every change, with the sandbox time and the program that made it; an
    // end of a pending state at the time it came.
    std::ifstream in(host.root() + "/services.log");
    std::stringstream journal;
    journal << in.rdbuf();
    // Settled entries carry the time the pending state ended. Slow's stop at 0 s with stop=3
    // settles at 3.000, and its start with start=1.5 settles at 4.500.
    EXPECT_EQ(journal.str(),
              "2007/03/05 02:00:00.000\tplatform_tests\tSlow\trunning -> stop_pending\n"
              "2007/03/05 02:00:00.000\tplatform_tests\tStuck\trunning -> stop_pending\n"
              "2007/03/05 02:00:03.000\t(settled)\tSlow\tstop_pending -> stopped\n"
              "2007/03/05 02:00:03.000\tplatform_tests\tSlow\tstopped -> start_pending\n"
              "2007/03/05 02:00:04.500\t(settled)\tSlow\tstart_pending -> running\n");

    CloseServiceHandle(stuck);
    CloseServiceHandle(slow);
    CloseServiceHandle(manager);
}

// Comments, blank lines, \r\n endings and lines that did not change are kept as written. A changed
// line keeps its name column and its trailing "; ..." remark.
TEST_F(ServicesTest, WrittenBackLineByLine) {
    const std::string before =
        "; The services of SUITESV01\r\n"
        "; name             state            start     behaviour\r\n"
        "\r\n"
        "OakTomcatService   running          auto      stop=2   ; the web tier\r\n"
        "OakWebService2     running          demand\r\n"
        "# kept as written\r\n"
        "SvcAlder\tRUNNING\tAuto\r\n"
        "SvcBirch running auto";
    // The last line has no newline.
    WriteTable(before);
    SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE web = OpenServiceA(manager, "OakWebService2", SERVICE_ALL_ACCESS);
    SC_HANDLE tomcat = OpenServiceA(manager, "OakTomcatService", SERVICE_ALL_ACCESS);
    SC_HANDLE birch = OpenServiceA(manager, "SvcBirch", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(manager && web && tomcat && birch);
    SERVICE_STATUS status;
    // The stop and the disable land on the same line: stopped and disabled.
    ASSERT_TRUE(ControlService(web, SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(ChangeServiceConfigA(web, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // With stop=2 this service goes pending. Its until= goes in after the behaviours and before
    // the line's trailing remark.
    ASSERT_TRUE(ControlService(tomcat, SERVICE_CONTROL_STOP, &status));
    // SvcBirch has no stop= and stops at once. Its rewritten line gets a \n even though the file
    // had no final newline.
    ASSERT_TRUE(ControlService(birch, SERVICE_CONTROL_STOP, &status));
    const std::string pending =
        "; The services of SUITESV01\r\n"
        "; name             state            start     behaviour\r\n"
        "\r\n"
        "OakTomcatService   stop_pending     auto      stop=2 until=2007/03/05T02:00:02.000  ; the web tier\r\n"
        "OakWebService2     stopped          disabled\r\n"
        "# kept as written\r\n"
        "SvcAlder\tRUNNING\tAuto\r\n"
        "SvcBirch stopped          auto\n";
    EXPECT_EQ(Table(), pending);
    // After 2000 ms the until time is reached. The State() read then settles the stop and writes
    // the line back.
    Sleep(2000);
    EXPECT_EQ(State("OakTomcatService"), static_cast<DWORD>(SERVICE_STOPPED));
    std::string settled = pending;
    const std::string was = "stop_pending     auto      stop=2 until=2007/03/05T02:00:02.000";
    // Only that line changes: the state becomes stopped and until= is dropped.
    settled.replace(settled.find(was), was.size(), "stopped          auto      stop=2");
    EXPECT_EQ(Table(), settled);
    CloseServiceHandle(birch);
    CloseServiceHandle(tomcat);
    CloseServiceHandle(web);
    CloseServiceHandle(manager);
}

// With close=fail the close returns FALSE with RPC_S_CALL_FAILED, yet the handle is still
// released.
TEST_F(ServicesTest, AFailingCloseStillReleasesTheHandle) {
    WriteTable("Flaky running auto close=fail\n");
    SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "Flaky", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(manager && service);
    EXPECT_FALSE(CloseServiceHandle(service));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_CALL_FAILED));
    EXPECT_EQ(SandboxOpenHandleCount(), 1u);  // only the manager
    EXPECT_TRUE(CloseServiceHandle(manager));
}

// Runs the built hostcare-sc with the given arguments; its output and exit
// status.
struct ToolRun {
    int status;
    std::string output;
};

// Each argument is wrapped in single quotes for the shell. Output is read from the pipe until end
// of file, and pclose gives the wait status. The status is -1 when popen fails or the tool does
// not exit normally.
ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::string command = HOSTCARE_SC_PATH;
    for (const std::string& a : arguments) command += " '" + a + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, ""};
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    // WEXITSTATUS is meaningful only for a normal exit, so a tool killed by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The tool runs as its own process on the same services.txt. Changes it makes are seen here, and
// changes made here are seen by it.
TEST_F(ServicesTest, TheScToolWorksOnTheSameTable) {
    WriteTable("OakTomcatService running auto\nSvcCedar stopped auto\n");
    ToolRun query = RunTool({"query", "OakTomcatService"});
    EXPECT_EQ(query.status, 0);
    EXPECT_EQ(query.output,
              "\nSERVICE_NAME: OakTomcatService\n"
              "        TYPE               : 10  WIN32_OWN_PROCESS\n"
              "        STATE              : 4  RUNNING\n"
              "                                (STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n"
              "        WIN32_EXIT_CODE    : 0  (0x0)\n"
              "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
              "        CHECKPOINT         : 0x0\n"
              "        WAIT_HINT          : 0x0\n");

    ToolRun stop = RunTool({"stop", "OakTomcatService"});
    EXPECT_EQ(stop.status, 0);
    EXPECT_NE(stop.output.find("STATE              : 1  STOPPED"), std::string::npos) << stop.output;
    EXPECT_EQ(State("OakTomcatService"), static_cast<DWORD>(SERVICE_STOPPED));  // seen by this process

    ToolRun again = RunTool({"stop", "OakTomcatService"});
    EXPECT_EQ(again.output, "[SC] ControlService FAILED 1062:\n\nThe service has not been started.\n\n");
    // An exit status keeps only the low 8 bits, so the expected status is 1062 & 0xFF = 38.
    // Likewise, 1060 below becomes 36.
    EXPECT_EQ(again.status, 1062 & 0xFF);
    ToolRun missing = RunTool({"start", "NoSuchService"});
    EXPECT_EQ(missing.output,
              "[SC] OpenService FAILED 1060:\n\nThe specified service does not exist as an installed service.\n\n");
    EXPECT_EQ(missing.status, 1060 & 0xFF);

    // "start=" and its value are separate arguments.
    ToolRun config = RunTool({"config", "SvcCedar", "start=", "disabled"});
    EXPECT_EQ(config.output, "[SC] ChangeServiceConfig SUCCESS\n");
    ToolRun disabled = RunTool({"start", "SvcCedar"});
    EXPECT_NE(disabled.output.find("[SC] StartService FAILED 1058:"), std::string::npos);
    // Both the tool's stop and its config change reached the table, in the rewritten column
    // layout.
    EXPECT_EQ(Table(), "OakTomcatService stopped          auto\nSvcCedar stopped          disabled\n");

    // An unknown start type and an unknown verb both exit with status 1.
    EXPECT_EQ(RunTool({"config", "SvcCedar", "start=", "sometimes"}).status, 1);
    EXPECT_EQ(RunTool({"pause", "SvcCedar"}).status, 1);
}

// Like sc: a query without a name lists every service, /? is the usage,
// and a wrong command line says what is wrong.
TEST_F(ServicesTest, TheScToolSpeaksLikeSc) {
    WriteTable("; the table\nOakTomcatService running auto\nSvcCedar stopped auto\n");
    ProgramRun all = RunProgram(HOSTCARE_SC_PATH, {"query"});
    EXPECT_EQ(all.exitStatus, 0);
    size_t tomcat = all.standardOutput.find("SERVICE_NAME: OakTomcatService\n");
    size_t cedar = all.standardOutput.find("SERVICE_NAME: SvcCedar\n");
    EXPECT_NE(tomcat, std::string::npos) << all.standardOutput;
    EXPECT_NE(cedar, std::string::npos);
    // Services are listed in table order, and the comment line is skipped.
    EXPECT_LT(tomcat, cedar);
    EXPECT_NE(all.standardOutput.find("STATE              : 1  STOPPED"), std::string::npos);

    for (const char* help : {"/?", "-?", "--help"}) {
        ProgramRun usage = RunProgram(HOSTCARE_SC_PATH, {help});
        EXPECT_EQ(usage.exitStatus, 0);
        // rfind with position 0 checks only for a match at the start: the output must begin with
        // the usage line.
        EXPECT_EQ(usage.standardOutput.rfind("usage: hostcare-sc query [NAME]", 0), 0u);
        EXPECT_EQ(usage.standardError, "");
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    } wrong[] = {
        {{"pause", "SvcCedar"}, "hostcare-sc: unknown verb \"pause\"; the verbs are query, start, stop and config\n"},
        {{"start"}, "hostcare-sc: start needs the name of a service\n"},
        {{"config", "SvcCedar", "start=", "sometimes"}, "hostcare-sc: unknown start type \"sometimes\""},
        {{"stop", "SvcCedar", "now"}, "hostcare-sc: unexpected argument \"now\" after stop SvcCedar\n"},
    };
    for (const Case& c : wrong) {
        ProgramRun run = RunProgram(HOSTCARE_SC_PATH, c.arguments);
        EXPECT_EQ(run.exitStatus, 1);
        // The same starts-with check runs on standard error, and the usage text must follow
        // somewhere in it. The config message has no \n because more follows it on the line.
        EXPECT_EQ(run.standardError.rfind(c.says, 0), 0u) << run.standardError;
        EXPECT_NE(run.standardError.find("usage: hostcare-sc"), std::string::npos);
    }
    // None of the refused command lines changed the table.
    EXPECT_EQ(Table(), "; the table\nOakTomcatService running auto\nSvcCedar stopped auto\n");
}

// Twelve tool processes change the table at once: even services are disabled and odd ones stopped.
// The final table must hold every change.
TEST_F(ServicesTest, ProcessesChangingTheTableAtOnceLoseNoChange) {
    std::string table;
    for (int i = 0; i < 12; ++i) table += "Svc" + std::to_string(i) + " running auto\n";
    WriteTable(table);
    std::vector<FILE*> pipes;
    for (int i = 0; i < 12; ++i) {
        std::string command = std::string(HOSTCARE_SC_PATH) + (i % 2 ? " stop Svc" : " config Svc") +
                              std::to_string(i) + (i % 2 ? "" : " start= disabled") + " >/dev/null";
        // Every process is started before any is waited for, so they run at the same time.
        pipes.push_back(popen(command.c_str(), "r"));
    }
    // A pclose result of 0 means the tool exited with status 0.
    for (FILE* pipe : pipes) EXPECT_EQ(pclose(pipe), 0);
    std::string expected;
    for (int i = 0; i < 12; ++i)
        expected += "Svc" + std::to_string(i) + (i % 2 ? " stopped          auto\n" : " running          disabled\n");
    EXPECT_EQ(Table(), expected);
}

}  // namespace
