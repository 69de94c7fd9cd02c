// Whole nights with the guards on: the disk space check against described
// drives, and the connected-user check against the stand-in document
// servers (their journal shows the cabinets going off line and back).
#include "maintenance/disk_check.h"
#include "maintenance/log_writers.h"
#include "maintenance/messages.h"
#include "maintenance/run_driver.h"
#include "maintenance/user_check.h"
#include "guard_host.h"

#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string hostcare = HOSTCARE_HOSTCARE_PATH;

const char* T(HostcareText id) { return hostcareText(id); }

const std::vector<std::string> wholeNight = {"JobPause", "stop /all", "Expirex", "start /all", "JobResume"};
const std::vector<std::string> abandonedNight = {"JobPause", "JobResume"};

// "event location code text" of each entry.
std::vector<std::string> Events(const NightHost& host) {
    std::vector<std::string> texts;
    for (const EventEntry& e : host.Events())
        texts.push_back(e.eventId.substr(e.eventId.find(' ') + 1) + " " +
                        e.location.substr(e.location.find(':') + 1) + " " + e.code.substr(e.code.find(' ') + 1) +
                        " " + e.text.substr(e.text.find("<< ") + 3));
    return texts;
}

std::string Event(DWORD eventId, int location, const std::string& text, const char* code = "0x00000000") {
    return std::to_string(eventId) + " " + std::to_string(location) + " " + code + " " + text;
}

// (Functions, not constants: the texts are made on first use.)
std::string RunStart() { return Event(EVENT_ID_INFORMATION, LOCATION_RUN_START, hostcareText(TEXT_RESTART_BEGIN)); }
std::string RunEnd() { return Event(EVENT_ID_INFORMATION, LOCATION_RUN_END, hostcareText(TEXT_RESTART_END)); }
std::string RunFailure(int location) { return Event(EVENT_ID_FAILURE, location, hostcareText(TEXT_RESTART_FAILED)); }

// What a night a guard let through (completes) or ended at its location
// leaves: the exit status, the commands run, the status records (the
// restart's end added when it completed) and the events from the run's start
// to its end or failure.
void ExpectNight(const NightHost& host, const ProgramRun& run, bool completes, std::vector<StatusRecord> records,
                 const std::vector<std::string>& checkEvents, int failureLocation) {
    EXPECT_EQ(run.exitStatus, completes ? 0 : 255) << run.standardError;
    EXPECT_EQ(host.Night(), completes ? wholeNight : abandonedNight);
    if (completes) records.push_back(Record(T(TEXT_RESTART_END), 0));
    EXPECT_EQ(host.StatusRecords(), records);
    std::vector<std::string> events = {RunStart()};
    events.insert(events.end(), checkEvents.begin(), checkEvents.end());
    events.push_back(completes ? RunEnd() : RunFailure(failureLocation));
    EXPECT_EQ(Events(host), events);
}

std::string Hostcare(const std::string& execute, const std::string& drive) {
    return "[EXECUTE]\r\n" + execute + "SLEEP=3\r\n[BATCH]\r\nSTOPSERVICE=C:\\Suite\\bin\\SuiteStop.exe /all\r\n"
           "STARTSERVICE=C:\\Suite\\bin\\SuiteStart.exe /all\r\n[DRIVE]\r\n" + drive;
}

// ---- The disk space check ---------------------------------------------------------------

std::string FreeSpace(const char* root, int percent) {
    return formatText(T(TEXT_FREE_SPACE), root, percent);
}
StatusRecord Information(const char* root, int percent) {
    return Record(T(TEXT_INFORMATION), 0, FreeSpace(root, percent));
}
std::string StopText(const char* root, int threshold) { return formatText(T(TEXT_FREE_SPACE_STOP), root, threshold); }
std::string WarningText(const char* root, int level) {
    return formatText(T(TEXT_FREE_SPACE_WARNING), root, level);
}

struct DiskNight {
    const char* name;
    std::string drives;  // host.ini lines
    std::string drive;   // the DRIVE section of Hostcare.ini
    std::vector<StatusRecord> records;
    std::vector<std::string> checkEvents;  // between the start and the end (or failure)
    bool completes;
};

TEST(GuardsNight, TheDiskCheckMeasuresEachDriveWithAThreshold) {
    const std::string unreadableC = formatText(T(TEXT_FREE_SPACE_UNREADABLE), "C:\\");
    auto info = [](const char* root, int percent) {
        return Event(EVENT_ID_INFORMATION, LOCATION_FREE_SPACE, FreeSpace(root, percent));
    };
    auto stop = [](const char* root, int threshold) {
        return Event(EVENT_ID_WARNING, LOCATION_FREE_SPACE_STOP, StopText(root, threshold), "0x800402d6");
    };
    auto warning = [](const char* root, int level) {
        return Event(EVENT_ID_WARNING, LOCATION_FREE_SPACE_WARNING, WarningText(root, level));
    };
    // D: is nearly full but has no threshold unless DISK and VOLUME give it one.
    const std::string nearlyFullD = "[Drive D]\r\nTotal=100G\r\nFree=1G\r\n";
    const DiskNight cases[] = {
        {"9 % free", "[Drive C]\r\nTotal=10000\r\nFree=900\r\n" + nearlyFullD, "SEARCH=1\r\n",
         {Information("C:\\", 9), Record(StopText("C:\\", 10).c_str(), 0x800402D6)},
         {info("C:\\", 9), stop("C:\\", 10)},
         false},
        {"9.99 % free counts as 9", "[Drive C]\r\nTotal=10000\r\nFree=999\r\n", "SEARCH=1\r\n",
         {Information("C:\\", 9), Record(StopText("C:\\", 10).c_str(), 0x800402D6)},
         {info("C:\\", 9), stop("C:\\", 10)},
         false},
        {"exactly 10 % free", "[Drive C]\r\nTotal=10000\r\nFree=1000\r\n" + nearlyFullD, "SEARCH=1\r\n",
         {Information("C:\\", 10), Record(WarningText("C:\\", 15).c_str(), 0x800402D6)},
         {info("C:\\", 10), warning("C:\\", 15)},
         true},
        {"15 % free", "[Drive C]\r\nTotal=10000\r\nFree=1500\r\n", "SEARCH=1\r\n",
         {Information("C:\\", 15)},
         {info("C:\\", 15)},
         true},
        {"free space for the caller is not what counts",
         "[Drive C]\r\nTotal=10000\r\nFree=1500\r\nAvailable=100\r\n", "SEARCH=1\r\n",
         {Information("C:\\", 15)},
         {info("C:\\", 15)},
         true},
        {"SEARCH 0 measures nothing", "[Drive C]\r\nTotal=10000\r\nFree=1\r\n", "SEARCH=0\r\n", {}, {}, true},
        {"free space unreadable", "[Drive C]\r\nFree=unreadable\r\n", "SEARCH=1\r\n",
         {Record(unreadableC.c_str(), 0)},
         {},
         false},
        // As first written a drive of total size 0 was divided by: now it is
        // taken as a drive whose free space cannot be read.
        {"a total size of 0", "[Drive C]\r\nTotal=0\r\nFree=0\r\n", "SEARCH=1\r\n",
         {Record(unreadableC.c_str(), 0)},
         {},
         false},
        {"one unreadable drive fails the check though the others are fine",
         "[Drive C]\r\nTotal=100\r\nFree=50\r\n[Drive D]\r\nFree=unreadable\r\n[Drive E]\r\nTotal=100\r\nFree=60\r\n",
         "SEARCH=1\r\nCOUNT=2\r\nDISK=D,E\r\nVOLUME=5,5\r\n",
         {Information("C:\\", 50), Record(formatText(T(TEXT_FREE_SPACE_UNREADABLE), "D:\\").c_str(), 0),
          Information("E:\\", 60)},
         {info("C:\\", 50), info("E:\\", 60)},
         false},
        // VOLUME goes to the marked drives in letter order: D 20, E 30. In
        // DISK order D (22 %) would be below 30 and stop the night.
        {"thresholds in drive-letter order",
         "[Drive C]\r\nTotal=100\r\nFree=50\r\n[Drive D]\r\nTotal=100\r\nFree=22\r\n"
         "[Drive E]\r\nTotal=100\r\nFree=33\r\n[Drive F]\r\nType=remote\r\nTotal=100\r\nFree=1\r\n",
         "SEARCH=1\r\nCOUNT=3\r\nDISK=E,F,D\r\nVOLUME=20,30\r\n",
         {Information("C:\\", 50), Information("D:\\", 22), Record(WarningText("D:\\", 25).c_str(), 0x800402D6),
          Information("E:\\", 33), Record(WarningText("E:\\", 35).c_str(), 0x800402D6)},
         {info("C:\\", 50), info("D:\\", 22), warning("D:\\", 25), info("E:\\", 33), warning("E:\\", 35)},
         true},
        // More than 184 petabytes: free * 100 would not fit 64 bits.
        {"huge drives", "[Drive C]\r\nTotal=16000000T\r\nFree=1600000T\r\n", "SEARCH=1\r\n",
         {Information("C:\\", 10), Record(WarningText("C:\\", 15).c_str(), 0x800402D6)},
         {info("C:\\", 10), warning("C:\\", 15)},
         true},
    };
    for (const DiskNight& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        host.WriteHostIni(c.drives);
        host.WriteHostcareIni(Hostcare("CHECK=0\r\n", c.drive));
        ProgramRun run = RunProgram(hostcare, {});
        ExpectNight(host, run, c.completes, c.records, c.checkEvents, LOCATION_DISK_SPACE);
        // A failed check disables and stops the document services (VTX's
        // here) and their two companions before the night ends.
        std::vector<std::string> emergencyStop;
        if (!c.completes)
            for (const char* service : {"SvcBirch", "SvcAlder", "BZoltVTX"}) {
                emergencyStop.push_back(std::string(service) + ": start type auto -> disabled");
                emergencyStop.push_back(std::string(service) + ": running -> stopped");
            }
        EXPECT_EQ(host.ServiceChanges(), emergencyStop);
    }
}

TEST(GuardsNight, DriveListFailuresEndTheNightWhileItsSettingsLoad) {
    struct Case {
        const char* name;
        std::string failure;  // HOSTCARE_SANDBOX_FAIL
        std::string drive;
        StatusRecord record;
    } cases[] = {
        {"drive strings unavailable", "GetLogicalDriveStringsA:1:21", "SEARCH=1\r\n",
         Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(T(TEXT_DETAIL_LIBRARY), ">>GetLogicalDriveStrings"))},
        {"DISK missing", "", "SEARCH=1\r\nCOUNT=2\r\nVOLUME=20\r\n",
         Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(T(TEXT_DETAIL_REGISTRY), "DRIVE", "DISK"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        host.WriteHostcareIni(Hostcare("CHECK=0\r\n", c.drive));
        ProgramRun run = RunProgram(hostcare, {}, {"HOSTCARE_SANDBOX_FAIL=" + c.failure});
        EXPECT_EQ(run.exitStatus, 255) << run.standardError;
        EXPECT_TRUE(host.Night().empty());
        EXPECT_EQ(host.StatusRecords(), std::vector<StatusRecord>{c.record});
        EXPECT_EQ(Events(host), (std::vector<std::string>{RunStart(), RunFailure(LOCATION_LOAD_SETTINGS)}));
    }
}

// ---- The connected-user check ---------------------------------------------------------

StatusRecord Retry(int attempt, int of) {
    return Record(T(TEXT_USERS_CONNECTED), 0, "Retry : " + std::to_string(attempt) + "/" + std::to_string(of));
}

struct UserNight {
    const char* name;
    uint32_t flags;
    std::string behaviour;  // DocumentServer.ini after the administrator
    std::string execute;    // CHECK and RETRY lines
    std::vector<StatusRecord> records;
    std::vector<std::string> journal;
    std::vector<std::string> checkEvents;  // between the start and the end (or failure)
    bool completes;
    std::string serverInfoFirst = "";
    std::string missingKeys = "";
    std::string extraUserInfo = "";  // lines after the credentials written
};

TEST(GuardsNight, TheUserCheckWaitsForUsersAndTakesTheCabinetsOffLine) {
    const std::string abandon = Event(EVENT_ID_FAILURE, LOCATION_CABINET_USERS, T(TEXT_USERS_ABANDON));
    const StatusRecord cabinetUsersRemained = Record(T(TEXT_USERS_CONNECTED), 0, "Stop all cabinets error.");
    const UserNight cases[] = {
        {"CHECK 0 connects to nothing", PRODUCT_VTX, "[VTX]\r\nUsers=4\r\n", "CHECK=0\r\nRETRY=3\r\n",
         {}, {}, {}, true, "", "321"},
        {"users leave during the second wait", PRODUCT_VTX, "[VTX]\r\nUsers=2,1,0\r\n", "CHECK=1\r\nRETRY=3\r\n",
         {Retry(1, 3), Retry(2, 3)},
         {"VTX StopAllCabinets 0x00000000"},
         {},
         true},
        {"users stay through every query", PRODUCT_VTX, "[VTX]\r\nUsers=5\r\n", "CHECK=1\r\nRETRY=3\r\n",
         {Retry(1, 3), Retry(2, 3), Retry(3, 3), cabinetUsersRemained},
         {"VTX StartAllCabinets 0x00000000"},
         {abandon},
         false},
        // A query would fail and say so: with RETRY 0 none is made.
        {"RETRY 0 asks nothing and gives up", PRODUCT_VTX, "[VTX]\r\nGetConnectedUsers=0x80004005\r\n",
         "CHECK=1\r\nRETRY=0\r\n",
         {cabinetUsersRemained},
         {"VTX StartAllCabinets 0x00000000"},
         {abandon},
         false},
        {"every edition off line: CS, HMX, then the main one", PRODUCT_VTX | PRODUCT_CS | PRODUCT_HMX | PRODUCT_VTXP,
         "[CS]\r\nUsers=1,0\r\n", "CHECK=1\r\nRETRY=2\r\n",
         {Retry(1, 2)},
         {"CS StopAllCabinets 0x00000000", "HMX StopAllCabinets 0x00000000", "VTX StopAllCabinets 0x00000000"},
         {},
         true},
        // The stop's own result decides, without a record of its own; the
        // cabinets already stopped come back, the main edition's first.
        {"CS and VTX, the VTX stop fails", PRODUCT_VTX | PRODUCT_CS, "[VTX]\r\nStopAllCabinets=0x80004005\r\n",
         "CHECK=1\r\nRETRY=2\r\n",
         {},
         {"CS StopAllCabinets 0x00000000", "VTX StopAllCabinets 0x80004005", "VTX StartAllCabinets 0x00000000",
          "CS StartAllCabinets 0x00000000"},
         {},
         false},
        {"the back-end edition alone", PRODUCT_ZOLT_BACK, "[Back]\r\nUsers=1,0\r\n", "CHECK=1\r\nRETRY=2\r\n",
         {Retry(1, 2)}, {}, {}, true},
        {"back-end users stay", PRODUCT_ZOLT_BACK, "[Back]\r\nUsers=3\r\n", "CHECK=1\r\nRETRY=1\r\n",
         {Retry(1, 1), Record(T(TEXT_USERS_CONNECTED), 0, "Connect Users.")},
         {},
         {Event(EVENT_ID_FAILURE, LOCATION_BACK_END_USERS, T(TEXT_USERS_ABANDON))},
         false},
        {"the back-end user list fails", PRODUCT_ZOLT_BACK, "[Back]\r\nGetUserList=0x80040113\r\nUserListError=0x457\r\n",
         "CHECK=1\r\nRETRY=1\r\n",
         {Record(T(TEXT_OTHER_ERROR), 0x457, "Stop all cabinets error.>>UserList get error.")},
         {}, {}, false},
        {"a credential key missing", PRODUCT_VTX, "", "CHECK=1\r\nRETRY=1\r\n",
         {Record(T(TEXT_OTHER_ERROR), 0, Format(T(TEXT_DETAIL_REGISTRY), "SERVER", "Password")),
          Record(T(TEXT_USER_COUNT_UNREADABLE), 0x8004021A)},
         {}, {}, false, "", "2"},
        // A credential that cannot be decoded is recorded where it is read,
        // as a missing one is, with the decoder's result.
        {"a credential that cannot be decoded", PRODUCT_VTX, "", "CHECK=1\r\nRETRY=1\r\n",
         {Record(T(TEXT_OTHER_ERROR), 13, Format(T(TEXT_DETAIL_REGISTRY), "SERVER", "Password")),
          Record(T(TEXT_USER_COUNT_UNREADABLE), 0x8004021A)},
         {}, {}, false, "", "2", "2=" + sealing::Credential("secret").substr(1) + "\r\n"},
        {"a credential too long to be read back", PRODUCT_VTX, "", "CHECK=1\r\nRETRY=1\r\n",
         {Record(T(TEXT_OTHER_ERROR), 13, Format(T(TEXT_DETAIL_REGISTRY), "SERVER", "Name")),
          Record(T(TEXT_USER_COUNT_UNREADABLE), 0x8004021A)},
         {}, {}, false, "", "3", "3=" + sealing::Credential(std::string(300, 'n')) + "\r\n"},
        {"the administrator is refused", PRODUCT_VTX, "[Administrator]\r\nDomain=OTHER\r\n", "CHECK=1\r\nRETRY=1\r\n",
         {Record(T(TEXT_OTHER_ERROR), 0x80070005, Format(T(TEXT_DETAIL_LIBRARY), "SimplyConnectZOLT")),
          Record(T(TEXT_USER_COUNT_UNREADABLE), 0x80070005)},
         {}, {}, false},
        {"no server information for HMX after CS stopped", PRODUCT_CS | PRODUCT_HMX, "", "CHECK=1\r\nRETRY=1\r\n",
         {Record(T(TEXT_OTHER_ERROR), 0x80070035, Format(T(TEXT_DETAIL_LIBRARY), "KsiGetServerInfo")),
          Record(T(TEXT_USER_COUNT_UNREADABLE), 0x80070035)},
         {"CS StopAllCabinets 0x00000000", "CS StartAllCabinets 0x00000000"},
         {}, false, "[ServerInfo 0x0800]\r\nResult=0x80070035\r\n"},
        // The failed selection is recorded for the stop and again for the
        // start that follows; no cabinet call is made.
        {"VTXP's product cannot be selected", PRODUCT_VTXP, "[VTXP]\r\nSelectProduct=0x80040154\r\n",
         "CHECK=1\r\nRETRY=1\r\n",
         {Record(T(TEXT_OTHER_ERROR), 0x80040154, "Stop all cabinets error."),
          Record(T(TEXT_OTHER_ERROR), 0x80040154, "Start all cabinets error.")},
         {}, {}, false},
    };
    for (const UserNight& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        WriteDocumentServers(host, c.flags, c.behaviour, c.serverInfoFirst, c.missingKeys);
        if (!c.extraUserInfo.empty())
            host.WriteFile("C:\\Suite\\userinfo.ini", host.ReadFile("C:\\Suite\\userinfo.ini") + c.extraUserInfo);
        host.WriteHostcareIni(Hostcare(c.execute, "SEARCH=0\r\n"));
        ProgramRun run = RunProgram(hostcare, {});
        ExpectNight(host, run, c.completes, c.records, c.checkEvents, LOCATION_CONNECTED_USERS);
        EXPECT_EQ(Journal(host), c.journal);
    }
}

TEST(GuardsNight, TheWaitsBetweenUserQueriesGoByTheSandboxClock) {
    NightHost host;
    WriteDocumentServers(host, PRODUCT_VTX, "[VTX]\r\nUsers=2,1,0\r\n");
    host.WriteHostcareIni(Hostcare("CHECK=1\r\nRETRY=3\r\n", "SEARCH=0\r\n"));
    ProgramRun run = RunProgram(hostcare, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    std::vector<StatusRecord> records = host.StatusRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].stamp, "2007/03/05 02:00:00");
    EXPECT_EQ(records[1].stamp, "2007/03/05 02:10:00");
    // Two ten-minute waits, then SLEEP's three minutes after the stop command.
    EXPECT_EQ(Journal(host, true), std::vector<std::string>{"2007/03/05 02:20:00 VTX StopAllCabinets 0x00000000"});
    EXPECT_EQ(records[2].stamp, "2007/03/05 02:23:00");
}

}  // namespace
