// The usage text goes to standard output and nowhere else: asking for help
// writes no event log entry, reads no settings and touches no ticket.
#include "usage.h"

#include "platform/winapi.h"

namespace {

// Adjacent literals join into one array, so a single fputs writes the whole text. The text
// describes the command line, the settings file and its table of keys, ranges and defaults, the
// ticket directories and the exit codes; whether it matches the run's behaviour rests on the code
// that parses options and reads settings.
const char usageText[] =
    "Expirex: deletes expired authentication tickets from the suite's ticket store.\n"
    "\n"
    "Usage: Expirex [/whatif] [/install | /tomcat]\n"
    "       Expirex /? | /help\n"
    "\n"
    "  (none)      one cleanup run as Expirex.ini says\n"
    "  /install    the initial run: KeepingLimit 4, Initialize 1, InitializeCnt 2500,\n"
    "              Tomcat 0, WatchTime 0\n"
    "  /tomcat     stop OakWebService2 and OakTomcatService around the sweep, start\n"
    "              them again and wait for the ticket manager; Initialize 0\n"
    "  /whatif     a dry run: everything a run does (settings, referral check,\n"
    "              schedules, every ticket read and decided) but nothing is deleted\n"
    "              and no service is stopped or started. Each ticket directory\n"
    "              entry is printed (directory, name, creation time, verdict; tab-\n"
    "              separated), then a summary per verdict; the entries a run would\n"
    "              log go to standard error, never to the event log\n"
    "  /?, /help   this text; nothing else is done\n"
    "Options are compared without case. Help and /whatif may be written with\n"
    "/, - or -- (-?, -h, --help, -WhatIf, --whatif) and stand anywhere on the\n"
    "line; an argument one letter away from them (/whatiff, -whatf, /hlep) is\n"
    "refused: nothing is done and the exit code is 87. Besides /whatif only the\n"
    "first argument is read; an unknown one is logged (message 3), said on\n"
    "standard error, and the run goes on as with no option.\n"
    "\n"
    "Settings: <INSTALLDIR>\\Expirex.ini, section [TICKET_CLEANUP]\n"
    "(INSTALLDIR of HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase). Without the file\n"
    "the run is refused. A value outside its range leaves the setting as it was.\n"
    "  key            range    when missing  meaning\n"
    "  Tomcat         0-1      0             1: as /tomcat\n"
    "  WatchTime      0-60     10            minutes to wait for the ticket manager\n"
    "                                        after the restart; 0: no wait\n"
    "  KeepingLimit   0-99     0             keep tickets created after local midnight\n"
    "                                        this many days back; 0: no age limit\n"
    "  Initialize     0-1      0             1: initial run: a ticket directory is\n"
    "                                        swept only when it holds InitializeCnt\n"
    "                                        entries or more; Tomcat and WatchTime 0\n"
    "  InitializeCnt  0-5000   0             entries a directory needs in the initial run\n"
    "  AuthReference  0-1      1             1: refuse to run while other servers\n"
    "                                        refer to this one\n"
    "\n"
    "Tickets: <InstallDir>\\var\\common\\pine_ticket\\auth and \\master (InstallDir of\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\OakCommon2). An auth ticket whose key a job\n"
    "schedule (Master\\LPQ, LPN, HMX2 \\Schedule.csv) references is always kept, and\n"
    "so is a ticket that cannot be read.\n"
    "\n"
    "Exit codes:\n"
    "  0           the run went through (failures of single tickets are logged)\n"
    "  -1          the run was refused: no settings, or other servers refer to this one\n"
    "  other       an error ended the run: the Windows error code (8: out of memory)\n"
    "\n"
    "Reports go to the suite's event log, never to the console.\n";

}  // namespace

// Writes to the stream it is given, which need not be standard output.
int PrintUsage(FILE* to) {
    fputs(usageText, to);
    // fputs is not checked on its own; a failed write normally leaves the stream's error state
    // set, so a failing flush turns into exit code 1. A successful flush returns 0, which becomes
    // exit code 0.
    return fflush(to) == 0 ? 0 : 1;
}
