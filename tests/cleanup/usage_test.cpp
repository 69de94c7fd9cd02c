// Asking Expirex for help answers on standard output and does nothing else;
// every spelling of help and of "/whatif" that cmd, PowerShell and Unix
// habits produce leaves the store, the web tier and the log alone, and a
// near miss of them does nothing at all.
#include "common/program_options.h"
#include "support/sandbox_host.h"
#include "ticket_store.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>

namespace {

// Path of the Expirex program, fixed at build time; each RunProgram below starts it as a process
// of its own, so every case sees the program's real argument handling and exit status.
const std::string expirex = HOSTCARE_EXPIREX_PATH;

// The cases set the rules: help spellings match with a "/", "-" or "--" prefix, with none, and in
// any case. A near miss is one letter added, dropped, swapped or changed, or one extra prefix
// character ("//whatif", "---help"). Two letters off ("/whatifff", "/what"), "/hh", an empty
// argument, a lone "/" and non-ASCII bytes all fall to OPTION_OTHER.
TEST(OptionSpellingTest, ClassifiesEveryHabitsSpelling) {
    struct Case {
        const char* argument;
        OptionKind kind;
    } cases[] = {
        {"/?", OPTION_HELP},         {"-?", OPTION_HELP},          {"/h", OPTION_HELP},
        {"-H", OPTION_HELP},         {"/help", OPTION_HELP},       {"-help", OPTION_HELP},
        {"--help", OPTION_HELP},     {"help", OPTION_HELP},        {"/HELP", OPTION_HELP},
        {"/whatif", OPTION_LOOK},    {"-whatif", OPTION_LOOK},     {"--whatif", OPTION_LOOK},
        {"-WhatIf", OPTION_LOOK},    {"WHATIF", OPTION_LOOK},
        {"/whatiff", OPTION_NEAR_MISS}, {"-whatf", OPTION_NEAR_MISS}, {"/whtaif", OPTION_NEAR_MISS},
        {"/wahtif", OPTION_NEAR_MISS},  {"/hwatif", OPTION_NEAR_MISS}, {"/whatis", OPTION_NEAR_MISS},
        {"//whatif", OPTION_NEAR_MISS}, {"---help", OPTION_NEAR_MISS}, {"/hlep", OPTION_NEAR_MISS},
        {"/hel", OPTION_NEAR_MISS},     {"/helps", OPTION_NEAR_MISS},
        {"/install", OPTION_OTHER},  {"/tomcat", OPTION_OTHER},    {"-x", OPTION_OTHER},
        {"/hh", OPTION_OTHER},       {"/what", OPTION_OTHER},      {"", OPTION_OTHER},
        {"/", OPTION_OTHER},         {"/whatifff", OPTION_OTHER},  {"/\x82\xa0", OPTION_OTHER},
    };
    // The argument is streamed after the check so that a failing case names its own spelling.
    for (const Case& c : cases) EXPECT_EQ(ClassifyOption(c.argument, "whatif"), c.kind) << c.argument;
    // The second argument of ClassifyOption chooses the look word, so near misses and look
    // spellings are judged against "check" here, not "whatif".
    EXPECT_EQ(ClassifyOption("/chek", "check"), OPTION_NEAR_MISS);
    EXPECT_EQ(ClassifyOption("-Check", "check"), OPTION_LOOK);
    // With "check" as the look word, "/whatif" is neither a look nor a near miss of it; the look
    // word is not built in.
    EXPECT_EQ(ClassifyOption("/whatif", "check"), OPTION_OTHER);
}

// Every test gets a fresh sandbox host with the suite registry, an Expirex.ini, one expired ticket
// and a service table with both web services running.
class SpellingTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.WriteSuiteRegistry();
        // Tomcat=1: a run would stop the web tier.
        host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=1\r\nTomcat=1\r\nWatchTime=0\r\n");
        host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\auth");
        host.MakeDirectory("C:\\Oak\\var\\common\\pine_ticket\\master");
        host.WriteFile(old, "x");
        // Thirty days old is past KeepingLimit=1, so any real sweep deletes this ticket; its
        // survival shows that no sweep ran.
        SetCreationTime(host, old, time(nullptr) - 30 * 86400);
        // The service table lives on the host's root; Services() reads it back whole so that any
        // start or stop shows up as changed text.
        std::ofstream(host.root() + "/services.txt") << services;
    }
    std::string Services() const {
        std::ifstream in(host.root() + "/services.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    SandboxHost host;
    const std::string old = "C:\\Oak\\var\\common\\pine_ticket\\master\\old";
    const std::string services = "OakTomcatService running auto\nOakWebService2 running auto\n";
};

TEST_F(SpellingTest, NoHelpOrLookSpellingChangesATicketAServiceOrAFile) {
    enum Expect { USAGE, DRY_RUN, REFUSED };
    struct Case {
        std::vector<std::string> arguments;
        Expect expect;
    } cases[] = {
        {{"/?"}, USAGE},          {{"-?"}, USAGE},          {{"/h"}, USAGE},          {{"-h"}, USAGE},
        {{"/help"}, USAGE},       {{"-help"}, USAGE},       {{"--help"}, USAGE},      {{"help"}, USAGE},
        {{"/HELP"}, USAGE},       {{"/tomcat", "-?"}, USAGE},
        {{"/whatif"}, DRY_RUN},   {{"-whatif"}, DRY_RUN},   {{"--whatif"}, DRY_RUN},  {{"-WhatIf"}, DRY_RUN},
        {{"/WHATIF"}, DRY_RUN},   {{"/tomcat", "-WhatIf"}, DRY_RUN},
        {{"/whatiff"}, REFUSED},  {{"-whatf"}, REFUSED},    {{"--whatfi"}, REFUSED},  {{"/hlep"}, REFUSED},
        {{"/install", "/whatiff"}, REFUSED},
    };
    // Each case runs the program once on the same store. The run is only harmless if the ticket,
    // the service table and the absent log all stay as they were.
    for (const Case& c : cases) {
        std::string what;
        // Trace text joins the arguments with spaces so a failure names the whole command line.
        for (const std::string& argument : c.arguments) what += argument + " ";
        SCOPED_TRACE(what);
        ProgramRun run = RunProgram(expirex, c.arguments);
        EXPECT_TRUE(host.Exists(old));
        EXPECT_EQ(Services(), services);
        EXPECT_FALSE(host.Exists("C:\\Suite\\log\\Expirex.log"));
        switch (c.expect) {
            case USAGE:
                EXPECT_EQ(run.exitStatus, 0);
                // rfind with position 0 returns 0 only if the output begins with the banner, so
                // nothing may be printed before it.
                EXPECT_EQ(run.standardOutput.rfind("Expirex: deletes expired authentication tickets", 0), 0u);
                EXPECT_NE(run.standardOutput.find("KeepingLimit   0-99"), std::string::npos);
                EXPECT_EQ(run.standardError, "");
                break;
            case DRY_RUN:
                EXPECT_EQ(run.exitStatus, 0);
                EXPECT_NE(run.standardOutput.find("summary\twould delete\t1"), std::string::npos);
                break;
            // A near miss must not run at all: nonzero exit, empty standard output, and the
            // suggestion and usage text on standard error.
            case REFUSED:
                EXPECT_NE(run.exitStatus, 0);
                EXPECT_EQ(run.standardOutput, "");
                EXPECT_NE(run.standardError.find("is not an option; did you mean /whatif"), std::string::npos);
                EXPECT_NE(run.standardError.find("Usage: Expirex"), std::string::npos);
                break;
        }
    }
    // The same store is swept by a run: the spellings were all that spared it.
    ProgramRun run = RunProgram(expirex, {});
    // Only after the loop does a plain run sweep the store, which shows the fixture really had
    // something to delete.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(host.Exists(old));
}

// An unknown option still runs as with none (scheduled tasks may pass one),
// and a person at the console is told so in one line.
TEST_F(SpellingTest, AnUnknownOptionIsSaidOnStandardErrorAndTheRunGoesOn) {
    // "-x" is unknown and "extra" is a second argument. Only the first argument is read as an
    // option; the later one is only mentioned.
    ProgramRun run = RunProgram(expirex, {"-x", "extra"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError,
              "unknown option -x: running as with no option\n"
              "unknown option extra: ignored (only one option is read)\n");
    // The ticket is gone because an unknown option still lets the sweep run.
    EXPECT_FALSE(host.Exists(old));
}

}  // namespace
