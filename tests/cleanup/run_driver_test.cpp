// The run driver end to end: the built expirex in a sandbox host.
#include "support/sandbox_host.h"
#include "ticket_store.h"
#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <fstream>
#include <sstream>

namespace {

const std::string expirex = HOSTCARE_EXPIREX_PATH;

class RunDriverTest : public ::testing::Test {
protected:
    SandboxHost host;
};

TEST_F(RunDriverTest, WithoutSandboxVariableSaysSoAndExitsMinusOne) {
    ProgramRun run = RunProgram(expirex, {}, {"-HOSTCARE_SANDBOX"});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.standardError.find("HOSTCARE_SANDBOX"), std::string::npos);
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1);
}

TEST_F(RunDriverTest, MissingSettingsFileRefusesTheRun) {
    host.WriteSuiteRegistry();
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{
                                   "The ticket deletion begins. ",
                                   "Setting file acquisition error.[0x8004021a]"}));
}

const std::string begins = "The ticket deletion begins. ";
const std::string ended = "The ticket deletion ended. ";
const std::string webServicesNotRunning = "OakTomcatService has stopped. It doesn't reactivate.";
const std::string referred = "It is referred from other servers. ";
const std::string tooFewAuth = "The number of auth tickets doesn't delete it for less than 2500.";
const std::string tooFewMaster = "The number of master tickets doesn't delete it for less than 2500.";

std::string ReferralNode(const std::string& node, const std::string& value) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\Prefs\\jp\\co\\kelda\\oak\\uconfiguration_v3\\vtx\\" + node +
           "]\r\n\"" + value + "\"=\"1\"\r\n";
}

// An empty ticket store: the sweep has nothing to delete and nothing to say.
// The first argument decides; the option wins over the settings file. The
// host has no service table, so OakTomcatService is not installed and
// message 17 shows that a run was asked to stop the web services.
TEST_F(RunDriverTest, TheFirstArgumentSteersTheRun) {
    struct Case {
        std::string settings;
        std::vector<std::string> arguments;
        std::vector<std::string> log;
    } cases[] = {
        {"Tomcat=1", {}, {begins, webServicesNotRunning, ended}},
        {"Tomcat=0", {}, {begins, ended}},
        // "/install": initial-run mode with threshold 2500 over an empty store.
        {"Tomcat=1", {"/INSTALL"}, {begins, tooFewAuth, tooFewMaster, ended}},
        {"Tomcat=1", {"/install", "/tomcat"}, {begins, tooFewAuth, tooFewMaster, ended}},
        {"Tomcat=0", {"/Tomcat"}, {begins, webServicesNotRunning, ended}},
        {"Initialize=1", {"/tomcat"}, {begins, webServicesNotRunning, ended}},
        {"Tomcat=1", {"-x"}, {begins, "An invalid parameter was specified.[-x]", webServicesNotRunning, ended}},
        {"Tomcat=0", {"/install2"}, {begins, "An invalid parameter was specified.[/install2]", ended}},
    };
    for (const Case& c : cases) {
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        MakeEmptyTicketStore(fresh);
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\n" + c.settings + "\r\n");
        ProgramRun run = RunProgram(expirex, c.arguments);
        std::string what = c.settings + (c.arguments.empty() ? "" : " " + c.arguments[0]);
        EXPECT_EQ(run.exitStatus, 0) << what;
        EXPECT_EQ(fresh.LogTexts(), c.log) << what;
    }
}

TEST_F(RunDriverTest, AReferralRefusesTheRunBeforeAnythingIsTouched) {
    struct Case {
        std::string registry;
        std::string settings;
        int exitStatus;
        std::vector<std::string> log;
    } cases[] = {
        {ReferralNode("domino", "trust_referrer_0"), "Tomcat=1", 255, {begins, referred}},
        // No "custom" node on this server: the winAD referral is still found.
        {ReferralNode("ldap", "x") + ReferralNode("win/A/D", "trust_referrer_peer"), "", 255, {begins, referred}},
        {ReferralNode("custom", "trust_referrer_0"), "AuthReference=0", 0, {begins, ended}},
    };
    for (const Case& c : cases) {
        SandboxHost fresh;
        fresh.WriteSuiteRegistry(c.registry);
        MakeEmptyTicketStore(fresh);
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\n" + c.settings + "\r\n");
        ProgramRun run = RunProgram(expirex, {});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.registry;
        EXPECT_EQ(fresh.LogTexts(), c.log) << c.registry;
    }
}

TEST_F(RunDriverTest, MissingInstallationDirectoryRefusesTheRun) {
    host.MakeDirectory("C:\\Suite\\log");
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"Other\"=\"x\"\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n");
    ProgramRun run = RunProgram(expirex, {});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(host.LogTexts(), (std::vector<std::string>{begins, "Install path acquisition error.[0x00000002]"}));
}

// A schedule file that is there but cannot be read may reference any ticket:
// every auth ticket is kept and the log says why, while old master tickets
// go as usual. An absent schedule file references nothing.
TEST_F(RunDriverTest, ScheduleReferencesNotFullyReadKeepEveryAuthTicket) {
    const std::string authDir = "C:\\Oak\\var\\common\\pine_ticket\\auth";
    const std::string masterDir = "C:\\Oak\\var\\common\\pine_ticket\\master";
    const std::string lpq = "C:\\Suite\\Master\\LPQ\\Schedule.csv";
    const std::string lpn = "C:\\Suite\\Master\\LPN\\Schedule.csv";
    const std::string kept = "Auth tickets are not deleted, because the schedule information could not be fully acquired.";
    using Names = std::set<std::string>;
    struct Case {
        const char* name;
        std::string failure;  // HOSTCARE_SANDBOX_FAIL (the first fopen writes the log)
        bool lpnIsDirectory;
        Names auth;
        std::vector<std::string> log;
    } cases[] = {
        {"every file read", "", false, {"referenced"}, {begins, ended}},
        {"LPQ held without read sharing", "fopen:2:32", false, {"referenced", "unreferenced"},
         {begins, "The schedule file could not be read.[" + lpq + "]",
          "It failed in the acquisition of schedule information on TR.", kept, ended}},
        {"LPN a directory", "", true, {"referenced", "unreferenced"},
         {begins, "The schedule file could not be read.[" + lpn + "]",
          "It failed in the acquisition of schedule information on TRP.", kept, ended}},
    };
    for (const Case& c : cases) {
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nTomcat=0\r\nKeepingLimit=4\r\n");
        fresh.WriteFile(lpq, std::string(22, ',') + sealing::ScheduleField("K1") + "\r\n");
        if (c.lpnIsDirectory) fresh.MakeDirectory(lpn);
        time_t old = time(nullptr) - 10 * 86400;
        for (const char* name : {"referenced", "unreferenced"}) {
            std::string path = authDir + "\\" + name;
            WriteSealedTicket(fresh, path, TicketDocument({{"key", name[0] == 'r' ? "K1" : "K2"}}));
            SetCreationTime(fresh, path, old);
        }
        fresh.WriteFile(masterDir + "\\old", "m");
        SetCreationTime(fresh, masterDir + "\\old", old);
        std::vector<std::string> environment;
        if (!c.failure.empty()) environment.push_back("HOSTCARE_SANDBOX_FAIL=" + c.failure);
        ProgramRun run = RunProgram(expirex, {}, environment);
        EXPECT_EQ(run.exitStatus, 0) << c.name;
        Names auth;
        for (const auto& entry : std::filesystem::directory_iterator(fresh.HostPath(authDir)))
            auth.insert(entry.path().filename().string());
        EXPECT_EQ(auth, c.auth) << c.name;
        EXPECT_FALSE(fresh.Exists(masterDir + "\\old")) << c.name;
        EXPECT_EQ(fresh.LogTexts(), c.log) << c.name;
    }
}

// ---- The web services around the sweep (Tomcat=1 or "/tomcat") --------------

const std::string webServices =
    "; name             state            start     behaviour\n"
    "OakTomcatService   running          auto\n"
    "OakWebService2     running          auto\n"
    "SvcCedar           running          auto      ; not Expirex's\n";
const std::string ticketManager =
    "[ServerInfo 0x2000]\r\nAddress1=1,http://suitesv01:8080/katm\r\n[TicketManager]\r\nAnswerFrom=3\r\n";

std::string HostFile(const SandboxHost& host, const std::string& name) {
    std::ifstream in(host.root() + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the run did to the services, in order: "service: change" lines of
// services.log, all made by expirex.
std::vector<std::string> ServiceChanges(const SandboxHost& host) {
    std::vector<std::string> changes;
    std::istringstream in(HostFile(host, "services.log"));
    std::string time, program, service, change;
    while (std::getline(in, time, '\t') && std::getline(in, program, '\t') && std::getline(in, service, '\t') &&
           std::getline(in, change)) {
        EXPECT_EQ(program, "expirex");
        changes.push_back(service + ": " + change);
    }
    return changes;
}

// The time stamp of the run's last event log entry (message 2): how long
// the run took on the instant clock, which starts at 02:00:00.
std::string EndTime(const SandboxHost& host) {
    std::string log = host.ReadFile("C:\\Suite\\log\\Expirex.log");
    size_t last = log.rfind('\n', log.size() - 2);
    std::string line = log.substr(last == std::string::npos ? 0 : last + 1);
    return line.substr(11, 8);
}

const std::vector<std::string> stoppedAndStarted = {
    "OakWebService2: running -> stopped", "OakTomcatService: running -> stopped",
    "OakTomcatService: stopped -> running", "OakWebService2: stopped -> running"};

struct WebCase {
    const char* what;
    std::string table;  // services.txt
    std::string settings;
    std::vector<std::string> arguments;
    std::vector<std::string> log;
    std::vector<std::string> changes;
    std::string endTime;
    std::string extraKsvrinfo = "";
};

// A line of the service table in its usual layout.
std::string TableLine(const std::string& name, const std::string& state, const std::string& behaviour) {
    char line[256];
    snprintf(line, sizeof line, "%-18s %-16s auto      %s", name.c_str(), state.c_str(), behaviour.c_str());
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    return text + "\n";
}

// The web services table with the line of one service changed; an empty
// state takes the service off the table.
std::string WithService(const std::string& name, const std::string& state, const std::string& behaviour = "",
                        std::string table = webServices) {
    size_t at = table.find("\n" + name + " ") + 1;
    size_t end = table.find('\n', at) + 1;
    table.replace(at, end - at, state.empty() ? "" : TableLine(name, state, behaviour));
    return table;
}
std::string Tomcat(const std::string& state, const std::string& behaviour = "") {
    return WithService("OakTomcatService", state, behaviour);
}

TEST_F(RunDriverTest, WebServicesStopAroundTheSweepAndStartAgain) {
    const WebCase cases[] = {
        {"running", webServices, "Tomcat=0", {"/tomcat"}, {begins, ended}, stoppedAndStarted, "02:00:30"},
        {"running, from the settings file", webServices, "Tomcat=1", {}, {begins, ended}, stoppedAndStarted,
         "02:00:30"},
        // Initialize=1 has set WatchTime to 0: the option stops and starts
        // the web services but no wait follows.
        {"running, initial-run settings", webServices, "Initialize=1\r\nWatchTime=30", {"/tomcat"},
         {begins, ended}, stoppedAndStarted, "02:00:00"},
        {"stopped", Tomcat("stopped"), "", {"/tomcat"},
         {begins, webServicesNotRunning, ended}, {}, "02:00:00"},
        {"not installed", Tomcat(""), "", {"/tomcat"},
         {begins, webServicesNotRunning, ended}, {}, "02:00:00"},
        {"starting", Tomcat("start_pending"), "", {"/tomcat"},
         {begins, webServicesNotRunning, ended}, {}, "02:00:00"},
        {"state unreadable", Tomcat("running", "query=denied"), "",
         {"/tomcat"},
         {begins, "It was not possible to connect it with OakTomcatService.It doesn't reactivate.[0x000003ef]",
          ended},
         {}, "02:00:00"},
        // OakTomcatService is not started again; OakWebService2, which this
        // run stopped, goes up again at once (message 5 when it does not).
        {"never stops", Tomcat("running", "stop=never"), "",
         {"/tomcat"}, {begins, "It failed in the stop of the OakTomcatService.[0x000003ec]", ended},
         {"OakWebService2: running -> stopped", "OakTomcatService: running -> stop_pending",
          "OakWebService2: stopped -> running"},
         "02:01:00"},
        {"refuses to stop", Tomcat("running", "stop=refuse"), "",
         {"/tomcat"}, {begins, "It failed in the stop of the OakTomcatService.[0x000003ef]", ended},
         {"OakWebService2: running -> stopped", "OakWebService2: stopped -> running"}, "02:00:00"},
        {"refuses to stop, OakWebService2 does not start again",
         WithService("OakWebService2", "running", "start=refuse", Tomcat("running", "stop=refuse")), "",
         {"/tomcat"},
         {begins, "It failed in the stop of the OakTomcatService.[0x000003ef]",
          "It failed in beginning the OakTomcatService.[0x000003ef]", ended},
         {"OakWebService2: running -> stopped"}, "02:00:00"},
        {"OakWebService2 refuses to stop", WithService("OakWebService2", "running", "stop=refuse"),
         "", {"/tomcat"}, {begins, "It failed in the stop of the OakWebService2.[0x000003ef]", ended},
         {"OakTomcatService: running -> stopped", "OakTomcatService: stopped -> running"}, "02:00:30"},
        {"OakWebService2 does not start", WithService("OakWebService2", "running", "start=refuse"), "",
         {"/tomcat"}, {begins, "It failed in beginning the OakWebService2.[0x000003ef]", ended},
         {"OakWebService2: running -> stopped", "OakTomcatService: running -> stopped",
          "OakTomcatService: stopped -> running"},
         "02:00:30"},
        {"OakTomcatService does not start",
         Tomcat("running", "start=refuse"), "", {"/tomcat"},
         {begins, "It failed in beginning the OakTomcatService.[0x000003ef]", ended},
         {"OakWebService2: running -> stopped", "OakTomcatService: running -> stopped",
          "OakWebService2: stopped -> running"},
         "02:00:30"},
        // Closing a service handle fails: the run goes on as usual (and no
        // handle is left, see web_service_control_test).
        {"closes fail", WithService("OakWebService2", "running", "close=fail", Tomcat("running", "close=fail")),
         "", {"/tomcat"}, {begins, ended}, stoppedAndStarted, "02:00:30"},
        // No address of the ticket manager: a failed wait, message 18.
        {"no ticket manager address", webServices, "", {"/tomcat"}, {begins, "[0x8004021a]", ended},
         stoppedAndStarted, "02:00:00", "[ServerInfo 0x2000]\r\nAddress1=2,http://elsewhere\r\n"},
        {"ticket manager address too long", webServices, "", {"/tomcat"}, {begins, "[0x0000007a]", ended},
         stoppedAndStarted, "02:00:00", "[ServerInfo 0x2000]\r\nAddress1=1," + std::string(2048, 'k') + "\r\n"},
    };
    for (const WebCase& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        fresh.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n");
        MakeEmptyTicketStore(fresh);
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\n" + c.settings + "\r\n");
        fresh.WriteFile("C:\\Suite\\KSvrInfo.ini", c.extraKsvrinfo.empty() ? ticketManager : c.extraKsvrinfo);
        std::ofstream(fresh.root() + "/services.txt") << c.table;
        ProgramRun run = RunProgram(expirex, c.arguments);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardError, "");  // nothing of the stand-ins left unreleased
        EXPECT_EQ(fresh.LogTexts(), c.log);
        EXPECT_EQ(ServiceChanges(fresh), c.changes);
        EXPECT_EQ(EndTime(fresh), c.endTime);
        // Whatever the run did with the web tier, it came back as it was,
        // and SvcCedar was never touched.
        if (c.changes.size() == 4 || c.changes.empty()) {
            EXPECT_EQ(HostFile(fresh, "services.txt"), c.table);
        }
    }
}

// An exception after the web services were stopped: the handler starts them
// again, OakTomcatService first, before it reports the exception; no wait for
// the ticket manager follows. Running out of memory while the schedules are
// collected raises it.
TEST_F(RunDriverTest, AnExceptionDoesNotLeaveTheWebServicesDown) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<std::string> log;
        std::vector<std::string> changes;
    } cases[] = {
        {"both start", webServices, {begins, "Exception Error!! [0x00000008]", ended}, stoppedAndStarted},
        {"OakTomcatService does not start",
         Tomcat("running", "start=refuse"),
         {begins, "It failed in beginning the OakTomcatService.[0x000003ef]", "Exception Error!! [0x00000008]",
          ended},
         {"OakWebService2: running -> stopped", "OakTomcatService: running -> stopped",
          "OakWebService2: stopped -> running"}},
        // Not stopped by this run: not started by its handler.
        {"OakTomcatService stopped before", Tomcat("stopped"),
         {begins, webServicesNotRunning, "Exception Error!! [0x00000008]", ended}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxHost fresh;
        fresh.WriteSuiteRegistry();
        fresh.WriteHostIni("[Clock]\r\nSpeed=instant\r\nStart=2007/03/05 02:00:00\r\n");
        fresh.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nTomcat=1\r\n");
        fresh.WriteFile("C:\\Suite\\KSvrInfo.ini", ticketManager);
        fresh.WriteFile("C:\\Suite\\Master\\LPQ\\Schedule.csv", ReadFixture("schedules/LPQ/Schedule.csv"));
        std::ofstream(fresh.root() + "/services.txt") << c.table;
        ProgramRun run = RunProgram(expirex, {}, {"HOSTCARE_SANDBOX_FAIL=TaskMemory:1:8"});
        EXPECT_EQ(run.exitStatus, 8);
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(fresh.LogTexts(), c.log);
        EXPECT_EQ(ServiceChanges(fresh), c.changes);
        EXPECT_EQ(EndTime(fresh), "02:00:00");  // no ticket manager wait
    }
}

}  // namespace
