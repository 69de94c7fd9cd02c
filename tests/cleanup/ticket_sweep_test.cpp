// The ticket store sweep: which tickets remain, and what is logged.
#include "cleanup/cleanup_settings.h"
#include "cleanup/ticket_sweep.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "ticket_store.h"
#include "tools/sealing/sealing.h"

#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace sandbox {
size_t OpenRegistryKeyCount();
}

namespace {

const std::string authDir = "C:\\Oak\\var\\common\\pine_ticket\\auth";
const std::string masterDir = "C:\\Oak\\var\\common\\pine_ticket\\master";

using Names = std::set<std::string>;
using Texts = std::vector<std::string>;

// Local midnight of today by the programs' clock.
time_t Midnight() {
    time_t now = time(nullptr);
    const struct tm* t = localtime(&now);
    return now - (t->tm_sec + 60 * t->tm_min + 3600 * t->tm_hour);
}

constexpr time_t DAY = 86400;

// A sandbox host with the suite's registry and an empty ticket store.
struct Store {
    SandboxHost host;
    const time_t midnight = Midnight();

    explicit Store(bool withDirectories = true) {
        host.WriteSuiteRegistry();
        if (withDirectories) {
            host.MakeDirectory(authDir);
            host.MakeDirectory(masterDir);
        }
    }

    void Auth(const std::string& name, const PropertyList& properties, time_t created) const {
        WriteSealedTicket(host, authDir + "\\" + name, TicketDocument(properties));
        SetCreationTime(host, authDir + "\\" + name, created);
    }
    void Raw(const std::string& path, const std::string& bytes, time_t created) const {
        host.WriteFile(path, bytes);
        SetCreationTime(host, path, created);
    }
    void Directory(const std::string& path, time_t created) const {
        host.MakeDirectory(path);
        SetCreationTime(host, path, created);
    }
    void Link(const std::string& path, const std::string& target, time_t created) const {
        ASSERT_EQ(symlink(target.c_str(), host.HostPath(path).c_str()), 0);
        SetCreationTime(host, path, created);
    }

    Names Remaining(const std::string& directory) const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(host.HostPath(directory)))
            names.insert(entry.path().filename().string());
        return names;
    }
    Texts Log() const { return host.LogTexts(); }
};

void Sweep(int32_t keepingLimit, int32_t initialize, int32_t initializeCnt,
           std::vector<std::string> references = {}) {
    const CleanupSettings settings{0, 0, keepingLimit, initialize, initializeCnt, 1};
    std::vector<char*> list;
    for (std::string& r : references) list.push_back(r.data());
    SweepTicketStore(settings, list.empty() ? nullptr : list.data(), static_cast<int32_t>(list.size()));
    EXPECT_EQ(sandbox::OpenRegistryKeyCount(), 0u);
}

Texts Sorted(Texts texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST(TicketSweepTest, DeletesWhatIsOlderThanTheKeepingLimitInBothModes) {
    struct Case {
        int32_t keepingLimit;
        Names kept;
    } cases[] = {
        {-1, {}},
        {0, {}},
        {1, {"now", "midnight", "midnight-1s"}},
        {4, {"now", "midnight", "midnight-1s", "3days", "4days"}},
        {99, {"now", "midnight", "midnight-1s", "3days", "4days", "4days-1s", "40days"}},
    };
    for (const Case& c : cases) {
        for (int32_t initialize : {0, 1}) {
            Store store;
            time_t m = store.midnight;
            const std::pair<const char*, time_t> ages[] = {
                {"now", time(nullptr)}, {"midnight", m},        {"midnight-1s", m - 1},
                {"3days", m - 3 * DAY}, {"4days", m - 4 * DAY}, {"4days-1s", m - 4 * DAY - 1},
                {"40days", m - 40 * DAY},
            };
            for (const auto& [name, created] : ages) {
                store.Auth(name, {{"key", std::string("K-") + name}}, created);
                store.Raw(masterDir + "\\" + name, "master ticket", created);
            }
            store.Auth("referenced", {{"key", "K-R"}}, m - 40 * DAY);
            store.Auth("without-key", {{"user", "u"}}, m - 40 * DAY);

            Sweep(c.keepingLimit, initialize, 1, {"K-R"});
            std::string label = "limit " + std::to_string(c.keepingLimit) + ", initialize " + std::to_string(initialize);
            EXPECT_EQ(store.Remaining(masterDir), c.kept) << label;
            Names authKept = c.kept;
            authKept.insert({"referenced", "without-key"});
            EXPECT_EQ(store.Remaining(authDir), authKept) << label;
            EXPECT_EQ(store.Log(), Texts{}) << label;
        }
    }
}

TEST(TicketSweepTest, ReferencesProtectTicketsByTheirKeyIgnoringCase) {
    struct Case {
        const char* name;
        PropertyList properties;
        std::vector<std::string> references;
        bool kept;
    } cases[] = {
        {"lower-case reference", {{"key", "ABC-1"}}, {"abc-1"}, true},
        {"upper-case reference", {{"key", "abc-1"}}, {"x", "ABC-1"}, true},
        {"not referenced", {{"key", "ABC-1"}}, {"ABC-2", "ABC-"}, false},
        {"empty list", {{"key", "ABC-1"}}, {}, false},
        {"blanks around the key", {{"key", " ABC-1 "}}, {"ABC-1"}, false},
        {"key named in another case", {{"Key", "ABC-1"}}, {"abc-1"}, true},
        {"key named in another case, unreferenced", {{"KEY", "ABC-1"}}, {}, false},
        {"first key in byte order wins", {{"key", "Y"}, {"KEY", "X"}}, {"Y"}, false},
        {"first key in byte order wins, referenced", {{"key", "Y"}, {"KEY", "X"}}, {"x"}, true},
        {"no key", {{"keys", "ABC-1"}, {"user", "u"}}, {}, true},
        {"no properties", {}, {}, true},
        // U+30C2 is 0x83 0x61 in code page 932; _strcmpi folds its trail
        // byte like the letter 'a', so a reference 0x83 0x41 equals it.
        {"code page 932 trail bytes fold like letters", {{"key", "\xE3\x83\x82"}}, {"\x83\x41"}, true},
        {"code page 932 text is otherwise compared byte for byte", {{"key", "\xE3\x83\x82"}}, {"\x83\x62"},
         false},
    };
    for (const Case& c : cases) {
        Store store;
        store.Auth("t", c.properties, store.midnight - 10 * DAY);
        Sweep(4, 0, 2500, c.references);
        EXPECT_EQ(store.Remaining(authDir).count("t"), c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(store.Log(), Texts{}) << c.name;
    }
}

// A long list, with duplicates, null entries and keys in other cases: each
// ticket is judged as a walk through the whole list would judge it.
TEST(TicketSweepTest, ALongReferenceListProtectsExactlyItsTickets) {
    Store store;
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back((i % 2 ? "ref-" : "REF-") + std::to_string(i));
    texts.push_back("REF-7");  // a duplicate
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.insert(list.begin() + 10, nullptr);
    list.push_back(nullptr);

    Names kept;
    for (int i = 0; i < 3100; i += 97) {
        std::string name = "t" + std::to_string(i);
        store.Auth(name, {{"key", (i % 3 ? "Ref-" : "rEF-") + std::to_string(i)}}, store.midnight - 10 * DAY);
        if (i < 3000) kept.insert(name);
    }
    const CleanupSettings settings{0, 0, 4, 0, 0, 1};
    SweepTicketStore(settings, list.data(), static_cast<int32_t>(list.size()));
    EXPECT_EQ(store.Remaining(authDir), kept);
    EXPECT_EQ(store.Log(), Texts{});
}

TEST(TicketSweepTest, KeepsAuthTicketsThatCannotBeReadAndSaysWhy) {
    Store store;
    time_t old = store.midnight - 10 * DAY;
    std::string sealed = sealing::Seal(sealing::ParameterSet::Ticket, TicketDocument({{"key", "K"}}));
    store.Raw(authDir + "\\empty", "", old);
    store.Raw(authDir + "\\truncated", sealed.substr(0, 13), old);
    store.Raw(authDir + "\\cut-at-block", sealed.substr(0, sealed.size() - 8), old);
    store.Raw(authDir + "\\foreign-key",
              sealing::Seal(sealing::ParameterSet::Schedule2, TicketDocument({{"key", "K"}})), old);
    store.Directory(authDir + "\\subdirectory", old);
    store.Link(authDir + "\\dangling-link", "/nonexistent/ticket", old);
    store.Auth("good", {{"key", "K"}}, old);

    Sweep(0, 0, 2500);
    EXPECT_EQ(store.Remaining(authDir), (Names{"empty", "truncated", "cut-at-block", "foreign-key",
                                               "subdirectory", "dangling-link"}));
    EXPECT_EQ(Sorted(store.Log()), (Texts{
                                       "The auth ticket was not able to be acquired.[0x0000020c]",
                                       "The auth ticket was not able to be acquired.[0x0000020c]",
                                       "The auth ticket was not able to be acquired.[0x0000020d]",
                                       "The auth ticket was not able to be acquired.[0x0000020d]",
                                       "The auth ticket was not able to be acquired.[0xffffffff]",
                                       "The auth ticket was not able to be acquired.[0xffffffff]",
                                   }));
}

// A property name or value that cannot be converted to the ANSI code page
// leaves a ticket that cannot be judged: an empty key would match no
// reference. It is kept and reported with the conversion's error.
TEST(TicketSweepTest, KeepsATicketWhosePropertiesCannotBeConverted) {
    for (long nth : {1, 2}) {  // the conversion of the name "key", then of its value
        Store store;
        store.Auth("referenced", {{"key", "K-R"}}, store.midnight - 10 * DAY);
        ASSERT_TRUE(SandboxFailCall("WideCharToMultiByte", nth, ERROR_INVALID_PARAMETER));
        Sweep(4, 0, 2500, {"K-R"});
        SandboxClearFailures();
        EXPECT_EQ(store.Remaining(authDir), Names{"referenced"}) << nth;
        EXPECT_EQ(store.Log(), Texts{"The auth ticket was not able to be acquired.[0x00000057]"}) << nth;
    }
}

// A listing that breaks off before its end says so, as one that cannot
// start does: in a sweep the rest of that directory is left; in the initial
// run's count the whole sweep ends, as the count is not known.
TEST(TicketSweepTest, AListingThatBreaksOffIsReported) {
    struct Case {
        const char* name;
        std::string directory;  // holds a, b and c; the other directory is empty
        int32_t initialize;
        long nth;  // the failing _findnext: after ".." and nth - 2 tickets
        Names remaining;
    } cases[] = {
        {"master sweep", masterDir, 0, 3, {"b", "c"}},
        // The master sweep before it takes two: ".." and its end.
        {"auth sweep", authDir, 0, 5, {"b", "c"}},
        {"initial run's count", authDir, 1, 2, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Store store;
        for (const char* name : {"a", "b", "c"}) {
            if (c.directory == authDir) store.Auth(name, {{"key", "K"}}, store.midnight - 10 * DAY);
            else store.Raw(c.directory + "\\" + name, "m", store.midnight - 10 * DAY);
        }
        ASSERT_TRUE(SandboxFailCall("_findnext", c.nth, ERROR_ACCESS_DENIED));
        Sweep(4, c.initialize, 1);
        SandboxClearFailures();
        EXPECT_EQ(store.Remaining(c.directory), c.remaining) << c.name;
        EXPECT_EQ(store.Log(), Texts{"The auth ticket was not able to be acquired.[0x00000005]"}) << c.name;
    }
}

// A FIFO among the tickets never holds the sweep up: in the auth directory it
// is a ticket that cannot be read, in the master directory an old entry like
// any other. (The alarm ends the test program if an open waits for a writer.)
TEST(TicketSweepTest, AFifoAmongTheTicketsIsATicketThatCannotBeRead) {
    Store store;
    time_t old = store.midnight - 10 * DAY;
    for (const std::string& directory : {authDir, masterDir}) {
        ASSERT_EQ(mkfifo(store.host.HostPath(directory + "\\fifo").c_str(), 0644), 0);
        SetCreationTime(store.host, directory + "\\fifo", old);
    }
    alarm(30);
    Sweep(4, 0, 2500);
    alarm(0);
    EXPECT_EQ(store.Remaining(authDir), Names{"fifo"});
    EXPECT_EQ(store.Remaining(masterDir), Names{});
    EXPECT_EQ(store.Log(), Texts{"The auth ticket was not able to be acquired.[0xffffffff]"});
}

TEST(TicketSweepTest, RemovesLinksAsLinksAndNeverDirectories) {
    Store store;
    time_t old = store.midnight - 10 * DAY;
    store.Raw("C:\\Elsewhere\\master-target", "keep me", old);
    WriteSealedTicket(store.host, "C:\\Elsewhere\\auth-target", TicketDocument({{"key", "K"}}));
    store.Link(masterDir + "\\link", store.host.HostPath("C:\\Elsewhere\\master-target"), old);
    store.Link(masterDir + "\\dangling", "/nonexistent/ticket", old);
    store.Directory(masterDir + "\\subdirectory", old);
    store.Link(authDir + "\\link", store.host.HostPath("C:\\Elsewhere\\auth-target"), old);

    Sweep(4, 0, 2500);
    EXPECT_EQ(store.Remaining(masterDir), Names{"subdirectory"});
    EXPECT_EQ(store.Remaining(authDir), Names{});
    EXPECT_EQ(store.Remaining("C:\\Elsewhere"), (Names{"master-target", "auth-target"}));
    EXPECT_EQ(store.Log(), Texts{"It failed in the deletion of the auth ticket. [subdirectory]"});
}

TEST(TicketSweepTest, OrdinaryRunsSweepMasterFirstInitialRunsAuthFirst) {
    for (int32_t initialize : {0, 1}) {
        Store store;
        store.Directory(masterDir + "\\m-sub", store.midnight - DAY);
        store.Directory(authDir + "\\a-sub", store.midnight - DAY);
        Sweep(0, initialize, 1);
        Texts master{"It failed in the deletion of the auth ticket. [m-sub]"};
        Texts auth{"The auth ticket was not able to be acquired.[0xffffffff]"};
        Texts expected = initialize ? auth : master;
        expected.push_back(initialize ? master[0] : auth[0]);
        EXPECT_EQ(store.Log(), expected) << "initialize " << initialize;
    }
}

TEST(TicketSweepTest, InitialRunsSweepOnlyDirectoriesWithEnoughEntries) {
    struct Case {
        int authEntries;
        int masterEntries;
        bool authSwept;
        bool masterSwept;
        Texts log;
    } cases[] = {
        {2499, 2500, false, true, {"The number of auth tickets doesn't delete it for less than 2500."}},
        {2500, 2499, true, false, {"The number of master tickets doesn't delete it for less than 2500."}},
        {2500, 2500, true, true, {}},
    };
    for (const Case& c : cases) {
        Store store;
        time_t old = store.midnight - 10 * DAY;
        time_t young = time(nullptr);
        // One old ticket in each directory; the rest young, a subdirectory
        // among them (it counts as an entry).
        store.Auth("old", {{"key", "K"}}, old);
        store.Raw(masterDir + "\\old", "m", old);
        store.Directory(authDir + "\\young-sub", young);
        store.Directory(masterDir + "\\young-sub", young);
        for (int i = 2; i < c.authEntries; ++i) store.host.WriteFile(authDir + "\\y" + std::to_string(i), "");
        for (int i = 2; i < c.masterEntries; ++i) store.host.WriteFile(masterDir + "\\y" + std::to_string(i), "");

        Sweep(4, 1, 2500);
        std::string label = std::to_string(c.authEntries) + "/" + std::to_string(c.masterEntries);
        EXPECT_EQ(store.Remaining(authDir).count("old"), c.authSwept ? 0u : 1u) << label;
        EXPECT_EQ(store.Remaining(masterDir).count("old"), c.masterSwept ? 0u : 1u) << label;
        EXPECT_EQ(store.Log(), c.log) << label;
    }
}

TEST(TicketSweepTest, MissingDirectoriesAndInstallationDirectory) {
    const std::string notAcquired = "The auth ticket was not able to be acquired.[0x8004021a]";
    {
        // Ordinary run without a master directory: the auth sweep still runs.
        Store store(false);
        store.host.MakeDirectory(authDir);
        store.Auth("old", {{"key", "K"}}, store.midnight - 10 * DAY);
        Sweep(4, 0, 2500);
        EXPECT_EQ(store.Remaining(authDir), Names{});
        EXPECT_EQ(store.Log(), Texts{notAcquired});
    }
    {
        // Initial run without an auth directory: the sweep ends there.
        Store store(false);
        store.host.MakeDirectory(masterDir);
        store.Raw(masterDir + "\\old", "m", store.midnight - 10 * DAY);
        Sweep(4, 1, 1);
        EXPECT_EQ(store.Remaining(masterDir), Names{"old"});
        EXPECT_EQ(store.Log(), Texts{notAcquired});
    }
    for (int32_t initialize : {0, 1}) {
        // No "InstallDir": each operation that looks it up says so and ends.
        Store store;
        store.host.WriteRegistry(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
            "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\OakCommon2]\r\n\"Other\"=\"x\"\r\n");
        store.Raw(masterDir + "\\old", "m", store.midnight - 10 * DAY);
        Sweep(4, initialize, 1);
        EXPECT_EQ(store.Remaining(masterDir), Names{"old"});
        Texts once{"The auth ticket was not able to be acquired.[0x00000002]"};
        EXPECT_EQ(store.Log(), initialize ? once : (Texts{once[0], once[0]})) << initialize;
    }
}

TEST(TicketSweepTest, PathsThatWouldNotFitAreNeverCut) {
    // auth directory of 230 bytes: names of 28 bytes fit (259), 29 do not.
    std::string root = "C:\\" + std::string(199, 'd');
    std::string auth = root + "\\var\\common\\pine_ticket\\auth";
    std::string master = root + "\\var\\common\\pine_ticket\\master";
    ASSERT_EQ(auth.size(), 230u);
    std::string fits(28, 'f'), tooLong(29, 'l');
    for (int32_t initialize : {0, 1}) {
        Store store(false);
        std::string registryRoot;
        for (char c : root) registryRoot += c == '\\' ? std::string("\\\\") : std::string(1, c);
        store.host.WriteRegistry(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
            "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\OakCommon2]\r\n\"InstallDir\"=\"" + registryRoot + "\"\r\n");
        time_t old = store.midnight - 10 * DAY;
        WriteSealedTicket(store.host, auth + "\\" + fits, TicketDocument({{"key", "K"}}));
        WriteSealedTicket(store.host, auth + "\\" + tooLong, TicketDocument({{"key", "K"}}));
        SetCreationTime(store.host, auth + "\\" + fits, old);
        SetCreationTime(store.host, auth + "\\" + tooLong, old);
        // The master directory is two bytes longer.
        store.Raw(master + "\\" + fits.substr(0, 26), "m", old);
        store.Raw(master + "\\" + tooLong.substr(0, 27), "m", old);

        Sweep(0, initialize, 1);
        EXPECT_EQ(store.Remaining(auth), Names{tooLong}) << initialize;
        EXPECT_EQ(store.Remaining(master), Names{tooLong.substr(0, 27)}) << initialize;
        Texts tooLongTwice(2, "The auth ticket was not able to be acquired.[0x000000ce]");
        EXPECT_EQ(store.Log(), tooLongTwice) << initialize;
    }
    for (size_t length : {224u, 226u, 227u, 250u}) {
        // The search pattern (auth directory and "\*") must fit as well: an
        // auth directory of 257 bytes is the longest that can be listed.
        Store store(false);
        std::string longRoot = "C:\\" + std::string(length, 'd');
        store.host.WriteRegistry(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
            "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\OakCommon2]\r\n\"InstallDir\"=\"C:\\\\" +
            std::string(length, 'd') + "\"\r\n");
        store.host.MakeDirectory(longRoot + "\\var\\common\\pine_ticket\\auth");
        Sweep(0, 0, 1);
        Texts log = store.Log();
        bool authListed = 3 + length + 28 + 2 <= 259;
        // The master directory is two bytes longer than the auth directory.
        bool masterListed = 3 + length + 30 + 2 <= 259;
        Texts expected;
        expected.push_back(masterListed ? "The auth ticket was not able to be acquired.[0x8004021a]"
                                        : "The auth ticket was not able to be acquired.[0x000000ce]");
        if (!authListed) expected.push_back("The auth ticket was not able to be acquired.[0x000000ce]");
        EXPECT_EQ(log, expected) << length;
    }
}

// The calls an old auth ticket takes, in order: its open, its description
// for the read, the read, its description again before the deletion, and the
// deletion through the same handle.
const char* const authTicketCalls[] = {"CreateFileA", "GetFileInformationByHandle", "ReadFile",
                                       "GetFileInformationByHandle", "SetFileInformationByHandle"};

// The nth call of that name in the sequence above, counted from its start.
long NthOfItsName(size_t step) {
    long nth = 0;
    for (size_t i = 0; i <= step; ++i) nth += strcmp(authTicketCalls[i], authTicketCalls[step]) == 0;
    return nth;
}

// Another program puts a new ticket under the name (perhaps with a key that a
// schedule references) right before any call of the sweep's sequence: the
// new ticket survives, and nothing is said. Before the open, the new ticket
// is the one judged; after it, the sweep deletes at most the file it holds.
// A ticket manager's rewrite of the held file itself, before the check, keeps
// it too.
TEST(TicketSweepTest, ATicketReplacedOrRewrittenAtAnyStepSurvives) {
    for (size_t step = 0; step < std::size(authTicketCalls); ++step) {
        for (bool rewritten : {false, true}) {
            if (rewritten && step != 3) continue;  // a rewrite shows at the check alone
            Store store;
            const std::string ticket = authDir + "\\ticket";
            store.Auth("ticket", {{"key", "OLD"}}, store.midnight - 10 * DAY);
            const std::string replacement =
                sealing::Seal(sealing::ParameterSet::Ticket, TicketDocument({{"key", "NEWER"}}));
            ASSERT_TRUE(SandboxBeforeCall(authTicketCalls[step], NthOfItsName(step), [&] {
                if (!rewritten) std::filesystem::remove(store.host.HostPath(ticket));
                store.host.WriteFile(ticket, replacement);
            }));
            Sweep(4, 0, 2500, {"NEWER"});
            SandboxClearFailures();
            std::string label = std::string(rewritten ? "rewritten" : "replaced") + " before " +
                                authTicketCalls[step] + " " + std::to_string(NthOfItsName(step));
            EXPECT_EQ(store.Remaining(authDir), Names{"ticket"}) << label;
            EXPECT_EQ(store.host.ReadFile(ticket), replacement) << label;
            EXPECT_EQ(store.Log(), Texts{}) << label;
            EXPECT_EQ(SandboxOpenHandleCount(), 0u) << label;
        }
    }
}

// A ticket that is gone (another run over the same store took it) is no
// failure, whenever it went: nothing is said.
TEST(TicketSweepTest, ATicketDeletedMeanwhileIsNoFailure) {
    for (size_t step = 0; step < std::size(authTicketCalls); ++step) {
        Store store;
        const std::string ticket = authDir + "\\ticket";
        store.Auth("ticket", {{"key", "K"}}, store.midnight - 10 * DAY);
        ASSERT_TRUE(SandboxBeforeCall(authTicketCalls[step], NthOfItsName(step),
                                      [&] { std::filesystem::remove(store.host.HostPath(ticket)); }));
        Sweep(4, 0, 2500);
        SandboxClearFailures();
        EXPECT_EQ(store.Remaining(authDir), Names{}) << authTicketCalls[step];
        EXPECT_EQ(store.Log(), Texts{}) << authTicketCalls[step];
    }
    Store store;
    store.Raw(masterDir + "\\ticket", "m", store.midnight - 10 * DAY);
    ASSERT_TRUE(SandboxBeforeCall("_unlink", 1, [&] { std::filesystem::remove(store.host.HostPath(masterDir + "\\ticket")); }));
    Sweep(4, 0, 2500);
    SandboxClearFailures();
    EXPECT_EQ(store.Remaining(masterDir), Names{});
    EXPECT_EQ(store.Log(), Texts{});
}

// A ticket that another program holds is kept and reported: held without
// sharing its deletion, its deletion fails (message 12); held without
// sharing its read, it cannot be read (message 10). A deletion or an open
// that fails for a ticket still there is reported the same way.
TEST(TicketSweepTest, ATicketHeldOrRefusedIsKeptAndReported) {
    const Texts deletionFailed{"It failed in the deletion of the auth ticket. [ticket]"};
    const Texts notRead{"The auth ticket was not able to be acquired.[0xffffffff]"};
    struct Case {
        const char* name;
        std::string directory;
        DWORD share;       // held by another with this sharing, when no call fails
        const char* call;  // else this call fails
        DWORD error;
        Texts log;
    } cases[] = {
        {"auth, held without delete sharing", authDir, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, 0, deletionFailed},
        {"auth, held without read sharing", authDir, FILE_SHARE_DELETE, nullptr, 0, notRead},
        {"auth, deletion refused", authDir, 0, "SetFileInformationByHandle", ERROR_ACCESS_DENIED, deletionFailed},
        {"master, deletion refused", masterDir, 0, "_unlink", ERROR_ACCESS_DENIED, deletionFailed},
        {"auth, open refused", authDir, 0, "CreateFileA", ERROR_ACCESS_DENIED, notRead},
    };
    for (const Case& c : cases) {
        Store store;
        const std::string ticket = c.directory + "\\ticket";
        if (c.directory == authDir) store.Auth("ticket", {{"key", "K"}}, store.midnight - 10 * DAY);
        else store.Raw(ticket, "m", store.midnight - 10 * DAY);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.call == nullptr) {
            held = CreateFileA(ticket.c_str(), GENERIC_READ | DELETE, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.name;
        } else {
            ASSERT_TRUE(SandboxFailCall(c.call, 1, c.error));
        }
        Sweep(4, 0, 2500);
        SandboxClearFailures();
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(store.Remaining(c.directory), Names{"ticket"}) << c.name;
        EXPECT_EQ(store.Log(), c.log) << c.name;
    }
}

// The look again before the deletion (is it still as it was read?) that
// cannot be made keeps the ticket, with message 10 and the error.
TEST(TicketSweepTest, ATicketThatCannotBeLookedAtAgainIsKeptAndReported) {
    Store store;
    store.Auth("ticket", {{"key", "K"}}, store.midnight - 10 * DAY);
    ASSERT_TRUE(SandboxFailCall("GetFileInformationByHandle", 2, ERROR_ACCESS_DENIED));
    Sweep(4, 0, 2500);
    SandboxClearFailures();
    EXPECT_EQ(store.Remaining(authDir), Names{"ticket"});
    EXPECT_EQ(store.Log(), Texts{"The auth ticket was not able to be acquired.[0x00000005]"});
}

}  // namespace

namespace {

// The whole program over a small store; under AddressSanitizer a leak or a
// fault makes the exit status non-zero.
TEST(ExpirexSweepTest, SweepsTheStoreEndToEnd) {
    Store store;
    store.host.WriteFile("C:\\Suite\\Expirex.ini",
                         "[TICKET_CLEANUP]\r\nKeepingLimit=4\r\nAuthReference=0\r\nInitialize=0\r\n");
    time_t old = store.midnight - 5 * DAY, young = store.midnight;
    store.Auth("old", {{"key", "K-1"}}, old);
    store.Auth("young", {{"key", "K-2"}}, young);
    store.Auth("old-without-key", {{"user", "u"}}, old);
    store.Raw(authDir + "\\old-corrupt", std::string(24, 'x'), old);
    store.Raw(masterDir + "\\old", "m", old);
    store.Raw(masterDir + "\\young", "m", young);

    ProgramRun run = RunProgram(HOSTCARE_EXPIREX_PATH, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(store.Remaining(authDir), (Names{"young", "old-without-key", "old-corrupt"}));
    EXPECT_EQ(store.Remaining(masterDir), Names{"young"});
    EXPECT_EQ(store.Log(), (Texts{"The ticket deletion begins. ",
                                  "The auth ticket was not able to be acquired.[0x0000020c]",
                                  "The ticket deletion ended. "}));
}

// Tickets and schedules written by the Java platform: the referenced keys
// (one referenced in upper case) keep their tickets, the other goes.
TEST(ExpirexSweepTest, KeepsJavaWrittenTicketsThatJavaWrittenSchedulesReference) {
    Store store;
    store.host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=4\r\nAuthReference=0\r\n");
    for (const char* edition : {"LPQ", "LPN", "HMX2"}) {
        std::string csv = std::string("schedules/") + edition + "/Schedule.csv";
        store.host.WriteFile(std::string("C:\\Suite\\Master\\") + edition + "\\Schedule.csv", ReadFixture(csv));
    }
    for (const char* name : {"full", "minimal", "large"})
        store.Raw(authDir + "\\" + name, ReadFixture(std::string("tickets/") + name + ".ticket"),
                  store.midnight - 5 * DAY);

    ProgramRun run = RunProgram(HOSTCARE_EXPIREX_PATH, {});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(store.Remaining(authDir), (Names{"full", "minimal"}));
    for (const std::string& text : store.Log()) EXPECT_EQ(text.find("[0x0000020"), std::string::npos) << text;
}

}  // namespace
