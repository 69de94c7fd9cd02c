// Whole maintenance nights: the built hostcare on a sandbox host, with shell
// scripts standing in for the suite's child programs.
#include "maintenance/log_writers.h"
#include "maintenance/messages.h"
#include "maintenance/registry_readers.h"
#include "maintenance/run_driver.h"
#include "night_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string hostcare = HOSTCARE_HOSTCARE_PATH;

// T is a short name for hostcareText, so the expected texts below stay readable.
const char* T(HostcareText id) { return hostcareText(id); }

// "event location code text", the parts of an entry that a run decides.
std::string Event(DWORD eventId, int location, HostcareText text, const char* code = "0x00000000") {
    // Event builds the string that Events below makes from a log entry, such as the event id, the
    // location, "0x00000000" and then "Hostcare<< " with the text.
    return std::to_string(eventId) + " " + std::to_string(location) + " " + code + " Hostcare<< " + T(text);
}

std::vector<std::string> Events(const NightHost& host) {
    std::vector<std::string> texts;
    for (const EventEntry& e : host.Events())
        texts.push_back(e.eventId.substr(e.eventId.find(' ') + 1) + " " +
                        e.location.substr(e.location.find(':') + 1) + " " +
                        e.code.substr(e.code.find(' ') + 1) + " " + e.text);
    return texts;
}

// The scripts echo their arguments too, so the stop and start commands show as "stop /all" and
// "start /all".
const std::vector<std::string> wholeNight = {"JobPause", "stop /all", "Expirex", "start /all", "JobResume"};

TEST(NightTest, CompleteNightRunsTheChildrenInOrderAndEndsWithZero) {
    NightHost host;
    ProgramRun run = RunProgram(hostcare, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(host.Night(), wholeNight);
    EXPECT_EQ(Events(host), (std::vector<std::string>{
                                Event(EVENT_ID_INFORMATION, LOCATION_RUN_START, TEXT_RESTART_BEGIN),
                                Event(EVENT_ID_INFORMATION, LOCATION_RUN_END, TEXT_RESTART_END)}));
    // A clean night leaves exactly one status record: the end of the restart, with code 0.
    EXPECT_EQ(host.StatusRecords(), (std::vector<StatusRecord>{Record(T(TEXT_RESTART_END), 0)}));
}

TEST(NightTest, WithoutSandboxTheProgramEndsWithMinusOne) {
    ProgramRun run = RunProgram(hostcare, {}, {"-HOSTCARE_SANDBOX"});
    // 255 is the low byte of -1, the status the test name gives; standard error must name the
    // variable.
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.standardError.find("HOSTCARE_SANDBOX"), std::string::npos);
}

// One failing night: its set-up, the children expected in night.txt, Hostcare.csv afterwards, and
// the location expected on the failure event.
struct FailingNight {
    const char* name;
    std::function<void(NightHost&)> arrange;
    std::vector<std::string> night;      // the children that ran, in order
    std::vector<StatusRecord> records;   // Hostcare.csv afterwards
    int location;                        // of the failure event
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(NightTest, EachFailingStepEndsTheRunWithItsEventRecordsAndResume) {
    const std::string iniKey = T(TEXT_DETAIL_INI);
    const FailingNight cases[] = {
        {"a schedule is running",
         [](NightHost& h) { h.WriteChild("C:\\Suite\\JobPause.exe", "JobPause", 2); },
         {"JobPause"},
         {Record(T(TEXT_SCHEDULE_RUNNING), 2)},
         LOCATION_PAUSE_SCHEDULES},
        {"no STOPSERVICE",
         [](NightHost& h) {
             // This Hostcare.ini has only STARTSERVICE, so STOPSERVICE is absent; the run ends
             // while loading the settings and no child runs.
             h.WriteHostcareIni("[BATCH]\r\nSTARTSERVICE=C:\\Suite\\bin\\SuiteStart.exe\r\n");
         },
         {},
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(T(TEXT_DETAIL_INI), "BATCH", "STOPSERVICE"))},
         LOCATION_LOAD_SETTINGS},
        {"empty STARTSERVICE",
         [](NightHost& h) {
             h.WriteHostcareIni("[BATCH]\r\nSTOPSERVICE=C:\\Suite\\bin\\SuiteStop.exe\r\nSTARTSERVICE=\r\n");
         },
         {},
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(T(TEXT_DETAIL_INI), "BATCH", "STARTSERVICE"))},
         LOCATION_LOAD_SETTINGS},
        {"STOPSERVICE of 256 characters",
         [](NightHost& h) {
             std::string command = "C:\\Suite\\bin\\SuiteStop.exe ";
             // The prefix is 27 characters, so 229 x's make the value exactly 256 characters, and
             // the run rejects it just as it rejects an absent key.
             command += Repeat('x', 256 - command.size());
             h.WriteHostcareIni("[BATCH]\r\nSTOPSERVICE=" + command +
                                "\r\nSTARTSERVICE=C:\\Suite\\bin\\SuiteStart.exe\r\n");
         },
         {},
         {Record(T(TEXT_OTHER_ERROR), 0x8004021A, Format(T(TEXT_DETAIL_INI), "BATCH", "STOPSERVICE"))},
         LOCATION_LOAD_SETTINGS},
        {"an empty CHECK",
         [](NightHost& h) { h.WriteHostcareIni(std::string("[EXECUTE]\r\nCHECK=\r\n") + NightHost::defaultIni); },
         {},
         {Record(T(TEXT_OTHER_ERROR), 0xFFFFFFFF, Format(T(TEXT_DETAIL_INI), "EXECUTE", "CHECK"))},
         LOCATION_LOAD_SETTINGS},
        {"no product installed",
         [](NightHost& h) { h.WriteProductFlags("0x1000"); },
         {},
         {Record(T(TEXT_NO_PRODUCT), 0x8004021A)},
         LOCATION_LOAD_SETTINGS},
        {"the server list cannot be received",
         [](NightHost& h) { h.WriteProductFlags("0x0100", 5); },
         {},
         {Record(T(TEXT_OTHER_ERROR), 5, Format(T(TEXT_DETAIL_LIBRARY), "KsiRecvServer2"))},
         LOCATION_LOAD_SETTINGS},
        {"the stop command fails",
         [](NightHost& h) { h.WriteChild("C:\\Suite\\bin\\SuiteStop.exe", "stop", 1); },
         {"JobPause", "stop /all", "JobResume"},
         {Record(T(TEXT_OTHER_ERROR), 1, ">>BatchStart")},
         LOCATION_STOP_COMMAND},
        {"the stop command's program is missing",
         [](NightHost& h) { h.Remove("C:\\Suite\\bin\\SuiteStop.exe"); },
         {"JobPause", "JobResume"},
         {Record(T(TEXT_OTHER_ERROR), 0x8004021C, ">>BatchStart CreateProcess")},
         LOCATION_STOP_COMMAND},
        {"the stop command fails and so does the resume",
         [](NightHost& h) {
             h.WriteChild("C:\\Suite\\bin\\SuiteStop.exe", "stop", 1);
             // Both failures are recorded in order: the stop command first, then the resume that
             // failed on the way out.
             h.WriteChild("C:\\Suite\\JobResume.exe", "JobResume", 4);
         },
         {"JobPause", "stop /all", "JobResume"},
         {Record(T(TEXT_OTHER_ERROR), 1, ">>BatchStart"), Record(T(TEXT_SCHEDULE_RESUME_FAILED), 4)},
         LOCATION_STOP_COMMAND},
        {"the start command fails",
         [](NightHost& h) { h.WriteChild("C:\\Suite\\bin\\SuiteStart.exe", "start", 3); },
         wholeNight,
         {Record(T(TEXT_OTHER_ERROR), 3, ">>BatchStart")},
         LOCATION_START_COMMAND},
    };
    for (const FailingNight& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.arrange(host);
        ProgramRun run = RunProgram(hostcare, {});
        EXPECT_EQ(run.exitStatus, 255) << run.standardError;
        EXPECT_EQ(host.Night(), c.night);
        EXPECT_EQ(host.StatusRecords(), c.records);
        // Each failing night leaves exactly two events: the start, and one failure event at the
        // case's location.
        EXPECT_EQ(Events(host), (std::vector<std::string>{
                                    Event(EVENT_ID_INFORMATION, LOCATION_RUN_START, TEXT_RESTART_BEGIN),
                                    Event(EVENT_ID_FAILURE, c.location, TEXT_RESTART_FAILED)}));
    }
}

struct CompletedNight {
    const char* name;
    std::function<void(NightHost&)> arrange;
    std::vector<std::string> night;
    std::vector<StatusRecord> recordsBeforeTheEnd;
    // The default empty string means no fail list is passed to the run.
    std::string failure = "";  // HOSTCARE_SANDBOX_FAIL
};

TEST(NightTest, WhatDoesNotFailTheRunIsRecordedAndTheNightEndsWithZero) {
    const CompletedNight cases[] = {
        {"JobPause is missing", [](NightHost& h) { h.Remove("C:\\Suite\\JobPause.exe"); },
         {"stop /all", "Expirex", "start /all", "JobResume"}, {}},
        {"JobResume fails", [](NightHost& h) { h.WriteChild("C:\\Suite\\JobResume.exe", "JobResume", 6); },
         wholeNight, {Record(T(TEXT_SCHEDULE_RESUME_FAILED), 6)}},
        {"Expirex exits with 7", [](NightHost& h) { h.WriteChild("C:\\Suite\\Expirex.exe", "Expirex", 7); },
         wholeNight, {Record(T(TEXT_EXPIREX_FAILED), 7)}},
        {"Expirex is missing", [](NightHost& h) { h.Remove("C:\\Suite\\Expirex.exe"); },
         {"JobPause", "stop /all", "start /all", "JobResume"},
         {Record(T(TEXT_EXPIREX_NOT_STARTED), 0, T(TEXT_DETAIL_START_FAILED))}},
        // The installation directory goes away during the night: Expirex.exe
        // cannot be named, and JobResume is skipped.
        {"INSTALLDIR disappears after the stop command",
         [](NightHost& h) {
             // The stop script deletes every INSTALLDIR line from the sandbox registry file, so
             // the later steps that need that value find none.
             h.WriteChild("C:\\Suite\\bin\\SuiteStop.exe", "stop", 0,
                          "sed -i '/INSTALLDIR/d' \"$HOSTCARE_SANDBOX/HKLM.reg\"\n");
         },
         {"JobPause", "stop /all", "start /all"},
         {Record(T(TEXT_EXPIREX_NOT_STARTED), 0, T(TEXT_DETAIL_NO_PATH)),
          Record(T(TEXT_SCHEDULE_RESUME_FAILED), REGISTRY_VALUE_MISSING, ">>JobResume path")}},
        // The schedules that JobPause held stay paused: the record says so.
        {"JobResume is missing", [](NightHost& h) { h.Remove("C:\\Suite\\JobResume.exe"); },
         {"JobPause", "stop /all", "Expirex", "start /all"},
         {Record(T(TEXT_SCHEDULE_RESUME_FAILED), 0x8004021C, ">>JobResume CreateProcess")}},
        // Expirex's end or exit code cannot be read (JobPause and the stop
        // command are the first two children waited for): a failure, never 0.
        {"Expirex's end cannot be read", [](NightHost&) {}, wholeNight,
         {Record(T(TEXT_EXPIREX_FAILED), 6, ">>Expirex WaitForSingleObject")}, "WaitForSingleObject:3:6"},
        {"Expirex's exit code cannot be read", [](NightHost&) {}, wholeNight,
         {Record(T(TEXT_EXPIREX_FAILED), 5, ">>Expirex GetExitCodeProcess")}, "GetExitCodeProcess:3:5"},
        // The real Expirex refuses to run without Expirex.ini and ends with
        // -1, which a sandbox child's exit status gives as 255.
        {"Expirex refuses the run", [](NightHost& h) { h.LinkExpirex(); },
         {"JobPause", "stop /all", "start /all", "JobResume"}, {Record(T(TEXT_EXPIREX_FAILED), 255)}},
    };
    for (const CompletedNight& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.arrange(host);
        std::vector<std::string> environment;
        // The fail list is passed only when the case has one.
        if (!c.failure.empty()) environment.push_back("HOSTCARE_SANDBOX_FAIL=" + c.failure);
        ProgramRun run = RunProgram(hostcare, {}, environment);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        std::vector<std::string> night = host.Night(), expected = c.night;
        // A child whose wait failed runs on beside the rest of the night and
        // may outlive it: that it ran is certain, not where it comes in the
        // order, nor that it has written its line when the night ends.
        if (c.failure.rfind("WaitForSingleObject", 0) == 0) {
            // Up to 200 polls 50 ms apart, ten seconds in all, give the child that was not waited
            // for time to write its line; both lists are then sorted, so only the set of names is
            // compared.
            for (int wait = 0; wait < 200 && night.size() < expected.size(); ++wait) {
                usleep(50 * 1000);
                night = host.Night();
            }
            std::sort(night.begin(), night.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(night, expected);
        std::vector<StatusRecord> records = c.recordsBeforeTheEnd;
        // Every night that completes ends with the restart-end record, code 0, after the case's
        // own records.
        records.push_back(Record(T(TEXT_RESTART_END), 0));
        EXPECT_EQ(host.StatusRecords(), records);
        // Only the number of events is checked here: the start event and the end event.
        EXPECT_EQ(Events(host).size(), 2u);
    }
}

// A text that cannot be converted to code page 932 goes out in plain ASCII,
// never empty; one whose conversion failed once is converted at its next use.
TEST(NightTest, TextsThatCannotBeConvertedStillSaySomething) {
    std::string everyConversion;
    // The fail list covers calls 1 to 300 of WideCharToMultiByte, each with code 87, joined by
    // commas with one left at the end.
    for (int n = 1; n <= 300; ++n) everyConversion += "WideCharToMultiByte:" + std::to_string(n) + ":87,";
    struct Case {
        const char* name;
        std::string failure;
        std::vector<std::string> events;
        std::vector<StatusRecord> records;
    } cases[] = {
        {"the first conversion fails", "WideCharToMultiByte:1:87",
         {std::to_string(EVENT_ID_INFORMATION) + " " + std::to_string(LOCATION_RUN_START) +
              " 0x00000000 Hostcare<< Service restart begins",
          Event(EVENT_ID_INFORMATION, LOCATION_RUN_END, TEXT_RESTART_END)},
         {Record(T(TEXT_RESTART_END), 0)}},
        {"every conversion fails", everyConversion,
         {std::to_string(EVENT_ID_INFORMATION) + " " + std::to_string(LOCATION_RUN_START) +
              " 0x00000000 Hostcare<< Service restart begins",
          std::to_string(EVENT_ID_INFORMATION) + " " + std::to_string(LOCATION_RUN_END) +
              " 0x00000000 Hostcare<< Service restart ended"},
         {Record("Service restart ended", 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        ProgramRun run = RunProgram(hostcare, {}, {"HOSTCARE_SANDBOX_FAIL=" + c.failure});
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(Events(host), c.events);
        EXPECT_EQ(host.StatusRecords(), c.records);
    }
}

TEST(NightTest, ExpirexRunsAsTheNightsChildAndWritesItsOwnLog) {
    NightHost host;
    host.LinkExpirex();
    ProgramRun run = RunProgram(hostcare, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    // The first text of Expirex's own log shows it ran as this night's child.
    std::vector<std::string> log = host.LogTexts("Expirex");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "The ticket deletion begins. ");
}

TEST(NightTest, TheSleepAfterTheStopCommandLastsSleepMinutes) {
    NightHost host;
    // With SLEEP=7 the end event must be stamped seven minutes after the start event; the host.ini
    // clock is instant, so the sleep shows only in the stamps.
    host.WriteHostcareIni(
        "[EXECUTE]\r\nSLEEP=7\r\n[BATCH]\r\nSTOPSERVICE=C:\\Suite\\bin\\SuiteStop.exe\r\n"
        "STARTSERVICE=C:\\Suite\\bin\\SuiteStart.exe\r\n");
    ProgramRun run = RunProgram(hostcare, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    std::vector<EventEntry> events = host.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].stamp, "2007/03/05 02:00:00");
    EXPECT_EQ(events[1].stamp, "2007/03/05 02:07:00");
}

TEST(NightTest, AQuitMessageEndsTheSleepAndTheNightGoesOn) {
    NightHost host;
    // The stop command asks its parent to quit, as a shutdown would.
    host.WriteChild("C:\\Suite\\bin\\SuiteStop.exe", "stop", 0, "kill -USR1 $PPID\n");
    ProgramRun run = RunProgram(hostcare, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(host.Night(), wholeNight);
    // The interrupted sleep leaves a record with code 0 and ">>SleepTimes", and the night still
    // completes.
    EXPECT_EQ(host.StatusRecords(), (std::vector<StatusRecord>{Record(T(TEXT_OTHER_ERROR), 0, ">>SleepTimes"),
                                                               Record(T(TEXT_RESTART_END), 0)}));
    std::vector<EventEntry> events = host.Events();
    ASSERT_EQ(events.size(), 2u);
    // The end stamp equals the start stamp: the sleep ended before any of its time had passed.
    EXPECT_EQ(events[1].stamp, "2007/03/05 02:00:00");
}

TEST(NightTest, RecordsOfAnUnreadableRotationNeitherRotateNorLoseTheFile) {
    for (const char* missing : {"RotSize", "Generation"}) {
        SCOPED_TRACE(missing);
        NightHost host;
        // Only the other value is written, so the value named by missing is absent from the log
        // key.
        std::string values = std::string(missing) == "RotSize" ? "\"Generation\"=dword:00000001\r\n"
                                                              : "\"RotSize\"=dword:00000000\r\n";
        host.WriteSuiteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n" + values);
        // An earlier record is planted to show that the file is neither rotated away nor rewritten
        // when the rotation settings cannot be read.
        const std::string earlier = "\"2007/03/04 02:00:00\",\"earlier\",\"0x00000000\",\"\",\r\n";
        host.WriteFile("C:\\Suite\\log\\Hostcare.csv", earlier);
        ProgramRun run = RunProgram(hostcare, {});
        EXPECT_EQ(run.exitStatus, 255);
        std::vector<StatusRecord> records = host.StatusRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, "earlier");
        EXPECT_EQ(records[1], Record(T(TEXT_OTHER_ERROR), 0,
                                     Format(T(TEXT_DETAIL_REGISTRY), LOG_SETTINGS_KEY, missing)));
        // No .1 generation file exists, so no rotation took place.
        EXPECT_FALSE(host.Exists("C:\\Suite\\log\\Hostcare.csv.1"));
        // The failure comes before JobPause, so no child ran.
        EXPECT_TRUE(host.Night().empty());
    }
}

// ---- The service checks before anything is stopped ------------------------------

// The default service table with one service's line replaced (an empty line:
// the service is not installed).
std::string ServicesWith(const std::string& name, const std::string& line,
                         std::string table = NightHost::defaultServices) {
    // The leading "\n" skips the comment line and the trailing space keeps "BZoltVTX" from
    // matching "BZoltVTXP"; the line is replaced up to and including its newline, and an empty
    // line deletes it.
    size_t at = table.find("\n" + name + " ") + 1;
    table.replace(at, table.find('\n', at) + 1 - at, line.empty() ? "" : line + "\n");
    return table;
}

TEST(NightTest, AMissingServiceOrAStoppedDocumentServiceEndsTheNight) {
    // named puts a service name into a one-argument format text; the second argument of Format
    // stays empty.
    const auto named = [](HostcareText format, const char* name) { return Format(T(format), name); };
    const std::string dogwood = named(TEXT_SERVICE_MISSING, "SvcDogwood");
    const std::string agent = named(TEXT_SERVICE_MISSING, "HostAgentService");
    const std::string vtx = named(TEXT_SERVICE_WAS_STOPPED, "BZoltVTX");
    const std::string cs = named(TEXT_SERVICE_WAS_STOPPED, "BZoltCS");
    const char* stoppedDetail = "Service has already stopped. ";
    const FailingNight cases[] = {
        // The first missing service is named; the later one is not tried.
        {"SvcDogwood and PINEServer are not installed",
         [](NightHost& h) { h.WriteServices(ServicesWith("SvcDogwood", "", ServicesWith("PINEServer", ""))); },
         {"JobPause", "JobResume"},
         {Record(dogwood.c_str(), 2008, ">>OpenService")},
         LOCATION_SERVICES_EXIST},
        {"HostAgentService cannot be opened",
         [](NightHost& h) {
             // The extra "open=denied" column on the service's line makes opening it fail, and the
             // record carries 1002 rather than the 2008 of an absent service.
             h.WriteServices(ServicesWith("HostAgentService", "HostAgentService running auto open=denied"));
         },
         {"JobPause", "JobResume"},
         {Record(agent.c_str(), 1002, ">>OpenService")},
         LOCATION_SERVICES_EXIST},
        {"the service control manager cannot be opened",
         [](NightHost& h) { h.WriteHostIni("ServiceManager=denied\r\n"); },
         {"JobPause", "JobResume"},
         {Record(T(TEXT_OTHER_ERROR), 1001, ">>SCManager")},
         LOCATION_SERVICES_EXIST},
        {"the VTX document server is stopped",
         [](NightHost& h) { h.WriteServices(ServicesWith("BZoltVTX", "BZoltVTX stopped auto")); },
         {"JobPause", "JobResume"},
         {Record(vtx.c_str(), 1002, stoppedDetail)},
         LOCATION_DOCUMENT_SERVICES_RUNNING},
        // Only the first service found not running is reported.
        {"the VTX and HMX document servers are stopped",
         [](NightHost& h) {
             h.WriteProductFlags("0x0900");
             h.WriteServices(ServicesWith("BZoltVTX", "BZoltVTX stopped auto",
                                          ServicesWith("BZoltHMX", "BZoltHMX stopped auto")));
         },
         {"JobPause", "JobResume"},
         {Record(vtx.c_str(), 1002, stoppedDetail)},
         LOCATION_DOCUMENT_SERVICES_RUNNING},
        {"the CS document server is still starting",
         [](NightHost& h) {
             h.WriteProductFlags("0x0500");
             h.WriteServices(ServicesWith("BZoltCS", "BZoltCS start_pending auto"));
         },
         {"JobPause", "JobResume"},
         {Record(cs.c_str(), 1002, stoppedDetail)},
         LOCATION_DOCUMENT_SERVICES_RUNNING},
        // The schedules are resumed exactly once, even when that fails.
        {"the VTX document server is stopped and the resume fails",
         [](NightHost& h) {
             h.WriteServices(ServicesWith("BZoltVTX", "BZoltVTX stopped auto"));
             h.WriteChild("C:\\Suite\\JobResume.exe", "JobResume", 4);
         },
         {"JobPause", "JobResume"},
         {Record(vtx.c_str(), 1002, stoppedDetail), Record(T(TEXT_SCHEDULE_RESUME_FAILED), 4)},
         LOCATION_DOCUMENT_SERVICES_RUNNING},
    };
    for (const FailingNight& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.arrange(host);
        // The table is read before the run to prove the checks changed no service's state.
        std::string before = host.Services();
        ProgramRun run = RunProgram(hostcare, {});
        EXPECT_EQ(run.exitStatus, 255) << run.standardError;
        EXPECT_EQ(host.Night(), c.night);
        EXPECT_EQ(host.StatusRecords(), c.records);
        EXPECT_EQ(Events(host), (std::vector<std::string>{
                                    Event(EVENT_ID_INFORMATION, LOCATION_RUN_START, TEXT_RESTART_BEGIN),
                                    Event(EVENT_ID_FAILURE, c.location, TEXT_RESTART_FAILED)}));
        // The checks change nothing.
        EXPECT_EQ(host.Services(), before);
        // An empty journal means no service was started or stopped.
        EXPECT_TRUE(host.ServiceChanges().empty());
    }
}

TEST(NightTest, ServiceChecksThatLetTheNightGoOn) {
    // This case uses the missing-service text with code 1002 and a status-read detail, yet the
    // night goes on, as the case below shows.
    const std::string vtx = Format(T(TEXT_SERVICE_MISSING), "BZoltVTX");
    const CompletedNight cases[] = {
        // With VTX and VTXP both installed only BZoltVTX counts.
        {"the VTXP document server is stopped",
         [](NightHost& h) {
             // With product flags 0x0300 the stopped BZoltVTXP is not checked, so the night runs
             // in full with no extra record.
             h.WriteProductFlags("0x0300");
             h.WriteServices(ServicesWith("BZoltVTXP", "BZoltVTXP stopped auto"));
         },
         wholeNight, {}},
        // A document server whose state cannot be read counts as running.
        {"the VTX document server's state cannot be read",
         [](NightHost& h) { h.WriteServices(ServicesWith("BZoltVTX", "BZoltVTX running auto query=denied")); },
         wholeNight, {Record(vtx.c_str(), 1002, "Service status get error.")}},
        // Not maintained, not checked.
        {"OakWebService2 is not installed",
         [](NightHost& h) { h.WriteServices(ServicesWith("OakWebService2", "")); }, wholeNight, {}},
    };
    for (const CompletedNight& c : cases) {
        SCOPED_TRACE(c.name);
        NightHost host;
        c.arrange(host);
        std::string before = host.Services();
        ProgramRun run = RunProgram(hostcare, {});
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(host.Night(), c.night);
        std::vector<StatusRecord> records = c.recordsBeforeTheEnd;
        records.push_back(Record(T(TEXT_RESTART_END), 0));
        EXPECT_EQ(host.StatusRecords(), records);
        // Even a completed night must leave the service table as it was before the run.
        EXPECT_EQ(host.Services(), before);
        EXPECT_TRUE(host.ServiceChanges().empty());
    }
}

}  // namespace
