// The usage text goes to standard output only: asking for help pauses no
// schedule, writes no record and starts nothing.
#include "usage.h"

#include "platform/winapi.h"

namespace {

// A plain literal: the options, steps, settings and exit codes it lists are not derived from the
// code that carries them out, so they change only when this text is edited. Backslashes are
// doubled in the source so that each prints once. For example, <LogRoot>\\HostcareNight.ini prints
// as <LogRoot>\HostcareNight.ini.
const char usageText[] =
    "Hostcare: one maintenance night of the suite's services.\n"
    "\n"
    "Usage: Hostcare [/check | /last | /? | /help]\n"
    "  (none)      one maintenance night (any other argument is ignored, and said\n"
    "              so on standard error)\n"
    "  /check      load the settings as the night does and print, step by step,\n"
    "              what tonight's night would do, each line OK, WARN or FAIL; exit\n"
    "              0 when the night would start, 1 when it would fail. Nothing is\n"
    "              paused, recorded or started (records go to standard error)\n"
    "  /last       tell how the last night went, in plain English, from its report\n"
    "              (<LogRoot>\\HostcareNight.ini); exit 0 completed cleanly, 1 failed,\n"
    "              2 completed with a warning (Expirex refused, failed or not started,\n"
    "              a drive under its warning level), 3 no report\n"
    "  /?, /help   this text; nothing else is done\n"
    "Options are compared without case and may be written with /, - or --\n"
    "(-?, -h, --help, -check, --check, -last). An argument one letter away from\n"
    "them (/chek, -chekc, /lsat, /hlep) is refused: nothing is done and the exit\n"
    "code is 87.\n"
    "\n"
    "The night, in order; the first step that fails ends it, and from step 2 on\n"
    "the schedules are always resumed:\n"
    "  1. load the settings (registry, server information, Hostcare.ini)\n"
    "  2. pause the job schedules (<INSTALLDIR>\\JobPause.exe)\n"
    "  3. check that every maintained service exists and the document services run\n"
    "  4. DRIVE SEARCH=1: check the free space of the drives; a drive below its\n"
    "     threshold stops the document services and ends the night\n"
    "  5. EXECUTE CHECK=1: wait until no user is connected, then take the cabinets\n"
    "     off line\n"
    "  6. run the stop command, wait SLEEP minutes, run <INSTALLDIR>\\Expirex.exe\n"
    "  7. run the start command, resume the schedules (<INSTALLDIR>\\JobResume.exe)\n"
    "\n"
    "Settings: HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase INSTALLDIR, and\n"
    "...\\SuiteBase\\Common\\Log RotSize (1000 bytes), Generation and LogRoot;\n"
    "<INSTALLDIR>\\Hostcare.ini:\n"
    "  [EXECUTE] CHECK     1: check connected users (default 0)\n"
    "            RETRY     connected-user queries, 10 minutes apart (above 36: 0)\n"
    "            SLEEP     minutes after the stop command, 1-10 (default 3)\n"
    "  [BATCH]   STOPSERVICE, STARTSERVICE   command lines, mandatory, at most\n"
    "                                        255 characters\n"
    "  [DRIVE]   SEARCH    1: check the drives' free space (default 0)\n"
    "            COUNT, DISK, VOLUME   drives and their thresholds in percent (the\n"
    "                                  installation drive: 10 unless given)\n"
    "<INSTALLDIR>\\userinfo.ini [SERVER]: the credentials for the document servers.\n"
    "\n"
    "Reports: status records in <LogRoot>\\Hostcare.csv (rotated by RotSize into\n"
    "Generation files), the suite's event log, and the night report\n"
    "<LogRoot>\\HostcareNight.ini, replaced by each night.\n"
    "\n"
    "Exit codes: 0 the night went through; -1 a step failed (see Hostcare.csv);\n"
    "87 a mistyped option (nothing was done).\n";

}  // namespace

// The whole text goes out in one fputs call. Nothing else is written, so asking for help leaves
// the schedules, records and services untouched.
int printUsage(FILE* to) {
    fputs(usageText, to);
    // The fputs result is not consulted, so the exit code rests on the flush alone: 0 when fflush
    // succeeds, 1 when it returns an error.
    return fflush(to) == 0 ? 0 : 1;
}
