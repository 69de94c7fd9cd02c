// Hostcare's service operations and the emergency stop, in process against
// the sandbox's service table on the instant clock: results, status
// records, how long a stop takes, what the table holds afterwards, and no
// handle left open.
#include "maintenance/log_writers.h"
#include "maintenance/messages.h"
#include "maintenance/service_checks.h"
#include "night_host.h"
#include "platform/sandbox/sandbox_test_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Shorthand for the message texts that the expected status records are built from.
const char* T(HostcareText id) { return hostcareText(id); }

class ServiceChecksTest : public ::testing::Test {
protected:
    // Settings are loaded before each test, and a nonzero result stops the test before it runs.
    void SetUp() override { ASSERT_EQ(loadSettings(settings), 0u); }
    void TearDown() override {
        releaseSettings(settings);
        // Every service or manager handle a test opened through the sandbox must have been closed
        // by the time it ends.
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
    }

    // A fresh table holding one service line (empty: none) and no records.
    void Table(const std::string& line) {
        // Removing the CSV file clears the status records, so each case sees only the records it
        // produced.
        host.Remove("C:\\Suite\\log\\Hostcare.csv");
        // An empty line still writes a table, holding an unrelated service, so "Svc" is absent
        // rather than the table missing.
        host.WriteServices(line.empty() ? "Other running auto\n" : line + "\n");
    }

    NightHost host;
    MaintenanceSettings settings{};
};

TEST_F(ServiceChecksTest, QueryDeliversTheStateOrRecordsWhyNot) {
    const std::string missing = Format(T(TEXT_SERVICE_MISSING), "Svc");
    struct Case {
        const char* line;
        int32_t result;
        // Cases with -1 here expect the output to be left untouched.
        int32_t state;  // -1: not delivered
        std::vector<StatusRecord> records;
    } cases[] = {
        {"Svc running auto", 0, SVC_STATE_RUNNING, {}},
        {"Svc start_pending auto", 0, SVC_STATE_START_PENDING, {}},
        {"Svc paused auto", 0, SVC_STATE_PAUSED, {}},
        {"Svc 9 auto", 0, SVC_ERR_OPERATION, {}},
        {"", 0, SVC_STATE_NOT_INSTALLED, {}},
        {"Svc running auto open=denied", SVC_ERR_OPEN_SERVICE, -1,
         {Record(missing.c_str(), 1002, "OpenService Error.")}},
        // The record says 1002, the result is 1007.
        {"Svc running auto query=denied", SVC_ERR_OPERATION, -1,
         {Record(missing.c_str(), 1002, "Service status get error.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Table(c.line);
        int32_t state = -1;
        EXPECT_EQ(queryServiceState(settings, "Svc", state), c.result);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(host.StatusRecords(), c.records);
    }
    host.Remove("C:\\Suite\\log\\Hostcare.csv");
    // A denied service manager fails before any service is looked up, giving the separate
    // OPEN_MANAGER result and a 1001 record.
    host.WriteHostIni("ServiceManager=denied\r\n");
    int32_t state = -1;
    EXPECT_EQ(queryServiceState(settings, "Svc", state), SVC_ERR_OPEN_MANAGER);
    EXPECT_EQ(host.StatusRecords(),
              (std::vector<StatusRecord>{Record(T(TEXT_OTHER_ERROR), 1001, "SCManager Open Error.")}));
}

TEST_F(ServiceChecksTest, StartTypeChangeAndStopWithItsWait) {
    const std::string cannotStop = Format(T(TEXT_SERVICE_CANNOT_STOP), "Svc");
    const std::string missing = Format(T(TEXT_SERVICE_MISSING), "Svc");
    // Both operations are wrapped to one signature so a case row can hold either one in its
    // std::function.
    const auto disable = [](const MaintenanceSettings& s) { return setServiceStartType(s, "Svc", SERVICE_DISABLED); };
    const auto stop = [](const MaintenanceSettings& s) { return stopServiceAndWait(s, "Svc"); };
    struct Case {
        const char* line;
        std::function<int32_t(const MaintenanceSettings&)> call;
        int32_t result;
        long seconds;
        std::vector<StatusRecord> records;
        // Expected tables keep the sandbox's column padding, so they are compared as written back,
        // not as given.
        std::string after;  // the table afterwards; empty: unchanged
    } cases[] = {
        {"Svc running auto", disable, 0, 0, {}, "Svc running          disabled\n"},
        {"Svc running auto config=denied", disable, SVC_ERR_CHANGE_CONFIG, 0,
         {Record(T(TEXT_OTHER_ERROR), 1000, "Service status change error.")}, ""},
        {"", disable, SVC_ERR_OPEN_SERVICE, 0, {Record(T(TEXT_OTHER_ERROR), 1002, "Service open error.")}, ""},
        {"Svc running auto", stop, 0, 0, {}, "Svc stopped          auto\n"},
        {"Svc running auto stop=30", stop, 0, 30, {}, "Svc stopped          auto      stop=30\n"},
        // The stop control is refused: an already stopped service is no
        // success.
        {"Svc stopped auto", stop, SVC_ERR_OPERATION, 0, {Record(cannotStop.c_str(), 1007)}, ""},
        {"Svc running auto stop=refuse", stop, SVC_ERR_OPERATION, 0, {Record(cannotStop.c_str(), 1007)}, ""},
        {"Svc running auto stop=60", stop, 0, 60, {}, "Svc stopped          auto      stop=60\n"},
        {"Svc running auto stop=never", stop, SVC_ERR_TIMEOUT, 60, {Record(cannotStop.c_str(), 1004)},
         "Svc stop_pending     auto      stop=never\n"},
        // The state cannot be read after the stop: no wait.
        {"Svc running auto query=denied", stop, SVC_ERR_TIMEOUT, 0,
         {Record(missing.c_str(), 1002, "Service status get error."), Record(cannotStop.c_str(), 1004)},
         "Svc stopped          auto      query=denied\n"},
        {"", stop, SVC_ERR_OPEN_SERVICE, 0, {Record(T(TEXT_OTHER_ERROR), 1002, "Service open error.")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Table(c.line);
        std::string before = host.Services();
        // On the instant clock the elapsed seconds equal the simulated wait: stop=30 takes 30
        // seconds and stop=60 still succeeds at 60, while stop=never gives up at 60 with
        // SVC_ERR_TIMEOUT and leaves the service in stop_pending.
        time_t start = time(nullptr);
        EXPECT_EQ(c.call(settings), c.result);
        EXPECT_EQ(time(nullptr) - start, c.seconds);
        EXPECT_EQ(host.StatusRecords(), c.records);
        // A failed call must leave the table exactly as it was before.
        EXPECT_EQ(host.Services(), c.after.empty() ? before : c.after);
    }
    host.Remove("C:\\Suite\\log\\Hostcare.csv");
    host.WriteHostIni("ServiceManager=denied\r\n");
    EXPECT_EQ(disable(settings), SVC_ERR_OPEN_MANAGER);
    EXPECT_EQ(stop(settings), SVC_ERR_OPEN_MANAGER);
    // Each call fails at the manager and writes one identical record, so two calls give two
    // records.
    StatusRecord denied = Record(T(TEXT_OTHER_ERROR), 1001, "SCManager open error.");
    EXPECT_EQ(host.StatusRecords(), (std::vector<StatusRecord>{denied, denied}));
}

// ---- The emergency stop: a short night of its own ------------------------------

// The table's lines of the services the emergency stop never touches.
std::string Untouched(const std::string& table) {
    // Names of the services that the emergency stop never touches for any of the flag values used
    // below.
    static const char* const names[] = {"SvcCedar",  "SvcDogwood",       "SvcElm",         "SvcFir",
                                        "SvcGinkgo", "OakTomcatService", "OakWebService2", "PINEServer",
                                        "HostAgentService"};
    std::string lines;
    size_t start = 0;
    while (start < table.size()) {
        // end points just past the newline, so each line keeps it and the joined result stays
        // comparable with the table.
        size_t end = table.find('\n', start) + 1;
        std::string line = table.substr(start, end - start);
        for (const char* name : names)
            if (line.compare(0, strlen(name) + 1, std::string(name) + " ") == 0) lines += line;
        start = end;
    }
    return lines;
}

// Each service is expected to have its start type disabled first and then to be stopped, so the
// changes come in that order.
std::vector<std::string> DisabledAndStopped(const std::vector<std::string>& names) {
    std::vector<std::string> changes;
    for (const std::string& name : names) {
        changes.push_back(name + ": start type auto -> disabled");
        changes.push_back(name + ": running -> stopped");
    }
    return changes;
}

TEST_F(ServiceChecksTest, EmergencyStopDisablesAndStopsTheDocumentServices) {
    // The launcher is found through the search list.
    host.WriteHostIni("SearchPath=C:\\Windows\\System32;C:\\Peer\r\n");
    // The launcher is placed only in the second search directory, so finding it depends on walking
    // the whole list.
    host.WriteChild("C:\\Peer\\PeerLaunch.exe", "PeerLaunch", 3);
    struct Case {
        uint32_t flags;
        std::vector<std::string> stopped;  // in order
        std::vector<std::string> night;    // the launcher, when it ran
    } cases[] = {
        {0x0100, {"SvcBirch", "SvcAlder", "BZoltVTX"}, {}},
        {0x0F01, {"SvcBirch", "SvcAlder", "BZoltVTX", "BZoltHMX", "BZoltCS"}, {"PeerLaunch /Force /FinStop"}},
        {0x0201, {"SvcBirch", "SvcAlder", "BZoltVTXP"}, {}},
        {0x0001, {"SvcBirch", "SvcAlder", "ZoltBack"}, {}},
        {0x0400, {"SvcBirch", "SvcAlder", "BZoltCS"}, {"PeerLaunch /Force /FinStop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The night log, the status records and the change log are cleared, and the default table
        // restored, so each case starts from the same state.
        host.Remove("C:\\Suite\\night.txt");
        host.Remove("C:\\Suite\\log\\Hostcare.csv");
        unlink((host.root() + "/services.log").c_str());
        host.WriteServices(NightHost::defaultServices);
        settings.productFlags = c.flags;
        emergencyStopServices(settings);
        EXPECT_EQ(host.ServiceChanges(), DisabledAndStopped(c.stopped));
        EXPECT_EQ(host.Night(), c.night);
        EXPECT_TRUE(host.StatusRecords().empty());  // the launcher's exit code is not examined
        // Services outside the list must not have changed in any column.
        EXPECT_EQ(Untouched(host.Services()), Untouched(NightHost::defaultServices));
        EXPECT_EQ(SandboxOpenHandleCount(), 0u);
    }
}

TEST_F(ServiceChecksTest, EmergencyStopGoesOnAfterEachFailure) {
    // No launcher on the search list: the CS service is still handled.
    host.WriteHostIni("SearchPath=C:\\Windows\\System32\r\n");
    std::string table = NightHost::defaultServices;
    // change replaces one service's whole line, newline included, so the rest of the default table
    // stays as it is.
    auto change = [&](const std::string& name, const std::string& line) {
        size_t at = table.find(name + " ");
        table.replace(at, table.find('\n', at) + 1 - at, line + "\n");
    };
    // The four services fail at different steps: the config change, the stop of an already stopped
    // service, the wait and the open.
    change("SvcBirch", "SvcBirch running auto config=denied");
    change("SvcAlder", "SvcAlder stopped auto");
    change("BZoltVTX", "BZoltVTX running auto stop=never");
    change("BZoltCS", "BZoltCS running auto open=denied");
    host.WriteServices(table);
    settings.productFlags = PRODUCT_VTX | PRODUCT_CS;
    time_t start = time(nullptr);
    emergencyStopServices(settings);
    // Only BZoltVTX's wait takes time; the other failures return at once, so the whole run takes
    // exactly 60 seconds.
    EXPECT_EQ(time(nullptr) - start, 60);  // BZoltVTX's stop wait

    auto named = [](HostcareText format, const char* name) { return Format(T(format), name); };
    const std::string birch = named(TEXT_SERVICE_CANNOT_CHANGE, "SvcBirch");
    const std::string alder = named(TEXT_SERVICE_CANNOT_STOP, "SvcAlder");
    const std::string vtx = named(TEXT_SERVICE_CANNOT_STOP, "BZoltVTX");
    const std::string cs = named(TEXT_SERVICE_CANNOT_CHANGE, "BZoltCS");
    // Each failure gives a generic record from the operation and then a named record from the
    // emergency stop, in service order, and processing goes on to the next service.
    EXPECT_EQ(host.StatusRecords(),
              (std::vector<StatusRecord>{
                  // Two records for SvcBirch, and no stop attempt.
                  Record(T(TEXT_OTHER_ERROR), 1000, "Service status change error."),
                  Record(birch.c_str(), 1000, "Change status error."),
                  // SvcAlder is disabled; its stop is refused as it is stopped.
                  Record(alder.c_str(), 1007), Record(alder.c_str(), 1007, "Service stop error."),
                  Record(vtx.c_str(), 1004), Record(vtx.c_str(), 1004, "Service stop error."),
                  Record(T(TEXT_OTHER_ERROR), 1002, "Service open error."),
                  Record(cs.c_str(), 1002, "Change status error."),
              }));
    // Only changes that took effect are listed: SvcBirch and BZoltCS never changed, SvcAlder was
    // only disabled, and BZoltVTX was left in stop_pending.
    EXPECT_EQ(host.ServiceChanges(), (std::vector<std::string>{"SvcAlder: start type auto -> disabled",
                                                               "BZoltVTX: start type auto -> disabled",
                                                               "BZoltVTX: running -> stop_pending"}));
    // With no launcher on the search list nothing runs at night, yet BZoltCS was still attempted.
    EXPECT_TRUE(host.Night().empty());
    EXPECT_EQ(Untouched(host.Services()), Untouched(NightHost::defaultServices));
}

}  // namespace
