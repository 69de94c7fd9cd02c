// File names as NTFS treats them: matched without regard to case, listed in
// the order of their upper-case forms; a file whose owner may not write it
// is read-only.
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

class NamesTest : public ::testing::Test {
protected:
    SandboxHost host;

    // The names a listing gives; each, if given, is called after every name
    // with the names given so far.
    std::vector<std::string> List(const char* pattern,
                                  const std::function<void(const std::vector<std::string>&)>& each = nullptr) {
        std::vector<std::string> names;
        struct _finddata_t data;
        intptr_t h = _findfirst(pattern, &data);
        if (h == -1) return names;
        do {
            names.push_back(data.name);
            if (each) each(names);
        } while (_findnext(h, &data) == 0);
        _findclose(h);
        return names;
    }
};

TEST_F(NamesTest, EveryCallFindsANameSpelledInAnotherCase) {
    struct Case {
        const char* name;
        std::function<bool()> finds;
    } cases[] = {
        {"fopen", [] {
             FILE* f = fopen("C:\\SUITE\\expirex.INI", "rb");
             if (f) fclose(f);
             return f != nullptr;
         }},
        {"GetPrivateProfileStringA", [] {
             char value[8] = "";
             GetPrivateProfileStringA("TICKET_CLEANUP", "KeepingLimit", "", value, sizeof value,
                                      "c:\\suite\\EXPIREX.ini");
             return strcmp(value, "4") == 0;
         }},
        {"_findfirst of one name", [] {
             struct _finddata_t data;
             intptr_t h = _findfirst("C:\\SUITE\\expirex.ini", &data);
             if (h == -1) return false;
             _findclose(h);
             return strcmp(data.name, "Expirex.ini") == 0;  // the entry's own name
         }},
        {"CreateFileA", [] {
             HANDLE h = CreateFileA("C:\\suite\\expirex.ini", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
             if (h == INVALID_HANDLE_VALUE) return false;
             CloseHandle(h);
             return true;
         }},
        {"GetFileAttributesExA", [] {
             WIN32_FILE_ATTRIBUTE_DATA data;
             return GetFileAttributesExA("C:\\suite\\Expirex.INI", GetFileExInfoStandard, &data) != FALSE;
         }},
        {"MoveFileA", [] { return MoveFileA("C:\\SUITE\\EXPIREX.INI", "C:\\suite\\Moved.ini") != FALSE; }},
        {"DeleteFileA", [] { return DeleteFileA("C:\\SUITE\\EXPIREX.INI") != FALSE; }},
        {"_unlink", [] { return _unlink("C:\\Suite\\EXPIREX.INI") == 0; }},
    };
    for (const Case& c : cases) {
        host.WriteFile("C:\\Suite\\Expirex.ini", "[TICKET_CLEANUP]\r\nKeepingLimit=4\r\n");
        EXPECT_TRUE(c.finds()) << c.name;
        _unlink("C:\\Suite\\Moved.ini");
    }
    EXPECT_FALSE(host.Exists("C:\\Suite\\Moved.ini"));
    // A directory's name too: a listing, and the error of a missing file in it.
    host.WriteFile("C:\\Suite\\Expirex.ini", "");
    EXPECT_EQ(List("C:\\SUITE\\*.INI"), std::vector<std::string>{"Expirex.ini"});
    EXPECT_EQ(CreateFileA("C:\\SUITE\\none.ini", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamesTest, WritingInAnotherCaseWritesTheFileThatIsThere) {
    host.WriteFile("C:\\Suite\\log\\Hostcare.csv", "one\r\n");
    FILE* f = fopen("C:\\SUITE\\LOG\\hostcare.csv", "ab");
    ASSERT_NE(f, nullptr);
    fputs("two\r\n", f);
    fclose(f);
    HANDLE h = CreateFileA("c:\\suite\\Log\\HOSTCARE.CSV", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(h);
    // A new file goes into the directory that is there, under its own name.
    f = fopen("C:\\SUITE\\LOG\\New.log", "ab");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(List("C:\\Suite\\log\\*"), (std::vector<std::string>{".", "..", "Hostcare.csv", "New.log"}));
    EXPECT_EQ(host.ReadFile("C:\\Suite\\log\\Hostcare.csv"), "one\r\ntwo\r\n");
    // A rename onto another case of an existing name is refused.
    EXPECT_FALSE(MoveFileA("C:\\Suite\\log\\New.log", "C:\\Suite\\log\\HOSTCARE.csv"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(NamesTest, ANameMatchingTwoEntriesIsAnError) {
    host.WriteFile("C:\\d\\Setup.ini", "A");
    host.WriteFile("C:\\d\\SETUP.ini", "B");
    testing::internal::CaptureStderr();
    EXPECT_EQ(fopen("C:\\d\\setup.ini", "rb"), nullptr);
    struct _finddata_t data;
    EXPECT_EQ(_findfirst("C:\\d\\setup.INI", &data), -1);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("differ only in case"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Setup.ini"), std::string::npos) << errors;
    // Spelled as one of them is, the name is that one.
    FILE* f = fopen("C:\\d\\SETUP.ini", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), 'B');
    fclose(f);
    EXPECT_EQ(List("C:\\d\\SETUP.ini"), std::vector<std::string>{"SETUP.ini"});
}

TEST_F(NamesTest, AListingComesInTheOrderOfTheUpperCaseNames) {
    // "_" sorts after the letters and "[" after "Z" in upper case; by UTF-16,
    // a kanji (U+6F3E, lead byte 0xE0) comes before a half-width katakana
    // (U+FF71, byte 0xB1), though its bytes come after; a full-width "ａ"
    // is a full-width "Ａ".
    // Names alike in their first sixteen characters are told apart after them.
    const char* files[] = {"b~", "[z", "Z", "A_x", "ab2", "Ab", "a-1", "0x", "\xb1", "\xe0\x40",
                           "\x82\x81" "2", "\x82\x60" "1", "long-common-prefix-\x82\x60", "long-common-prefix-b",
                           "LONG-COMMON-PREFIX-A"};
    for (const char* name : files) host.WriteFile(std::string("C:\\d\\") + name, "");
    EXPECT_EQ(List("C:\\d\\*"),
              (std::vector<std::string>{".", "..", "0x", "a-1", "Ab", "ab2", "A_x", "b~", "LONG-COMMON-PREFIX-A",
                                        "long-common-prefix-b", "long-common-prefix-\x82\x60", "Z", "[z", "\xe0\x40",
                                        "\x82\x60" "1", "\x82\x81" "2", "\xb1"}));
    EXPECT_EQ(List("C:\\d\\A*"), (std::vector<std::string>{"a-1", "Ab", "ab2", "A_x"}));
}

// Names of every length up to past the sort prefix's sixteen bytes that
// differ only in their last byte: the listing tells them apart there,
// whatever the length.
TEST_F(NamesTest, NamesAlikeButForTheirLastByteComeInOrderAtEveryLength) {
    std::vector<std::string> expected;
    for (size_t length = 1; length <= 18; ++length)
        for (const char* last : {"b", "A", "_", "0"}) {
            std::string name = std::string(length - 1, 'n') + last;
            host.WriteFile("C:\\d\\" + name, "");
            expected.push_back(name);
        }
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        std::string ua = a, ub = b;
        for (char& c : ua) c = static_cast<char>(toupper(c));
        for (char& c : ub) c = static_cast<char>(toupper(c));
        return ua < ub;
    });
    expected.insert(expected.begin(), {".", ".."});
    EXPECT_EQ(List("C:\\d\\*"), expected);
}

// A directory of several thousand names, each deleted as it is given (as the
// sweep does): every name once, in order; like NTFS, the listing goes on from
// the last name it gave, so a name made meanwhile is given only when it
// comes later in the order.
TEST_F(NamesTest, ALongListingGivesEveryNameOnceInOrderWhileNamesComeAndGo) {
    const int count = 40000;  // more than two windows of names
    std::vector<std::string> expected{".", ".."};
    char name[32];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, i % 2 ? "T%05d" : "t%05dx", (i * 7919) % count);  // out of order, both cases
        host.WriteFile(std::string("C:\\d\\") + name, "");
        expected.push_back(name);
    }
    for (const char* pair : {"case-pair", "CASE-PAIR"}) {  // the same to NTFS's order: by their bytes
        host.WriteFile(std::string("C:\\d\\") + pair, "");
        expected.push_back(pair);
    }
    std::sort(expected.begin() + 2, expected.end(), [](const std::string& a, const std::string& b) {
        std::string ua = a, ub = b;
        for (char& c : ua) c = static_cast<char>(toupper(c));
        for (char& c : ub) c = static_cast<char>(toupper(c));
        return ua != ub ? ua < ub : a < b;
    });

    std::vector<std::string> given = List("C:\\d\\*", [&](const std::vector<std::string>& sofar) {
        std::string path = std::string("C:\\d\\") + sofar.back();
        if (sofar.size() > 2) {
            EXPECT_EQ(_unlink(path.c_str()), 0) << path;
        }
        if (sofar.size() == count / 2) {
            host.WriteFile("C:\\d\\A-before", "");  // before the last name given: not given
            host.WriteFile("C:\\d\\zz-after", "");  // after it: given, last
        }
    });
    expected.push_back("zz-after");
    ASSERT_EQ(given.size(), expected.size());
    for (size_t i = 0; i < given.size(); ++i) {
        ASSERT_EQ(given[i], expected[i]) << "name " << i;
    }
    EXPECT_EQ(List("C:\\d\\*"), (std::vector<std::string>{".", "..", "A-before"}));
}

// A listing too long for one window goes on, after its last name, with the
// names that came into the directory meanwhile, however they came; one into
// which nothing came ends there.
TEST_F(NamesTest, ALongListingGivesANameThatCameMeanwhileHoweverItCame) {
    const int count = 9000;  // more than one window of names
    char name[32];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "n%05d", i);
        host.WriteFile(std::string("C:\\d\\") + name, "");
    }
    const std::string elsewhere = host.HostPath("C:\\elsewhere");
    const std::string later = host.HostPath("C:\\d\\zz-later");
    struct Case {
        const char* how;
        bool arrives;
        std::function<void()> arrive;  // halfway through the listing
    } cases[] = {
        {"nothing", false, [] {}},
        {"made", true, [&] { host.WriteFile("C:\\d\\zz-later", ""); }},
        {"moved in", true, [&] { ASSERT_EQ(rename(elsewhere.c_str(), later.c_str()), 0); }},
        {"linked", true, [&] { ASSERT_EQ(link(elsewhere.c_str(), later.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        host.WriteFile("C:\\elsewhere", "");
        std::vector<std::string> given = List("C:\\d\\*", [&](const std::vector<std::string>& sofar) {
            if (sofar.size() == count / 2) c.arrive();
        });
        ASSERT_EQ(given.size(), static_cast<size_t>(count + 2 + (c.arrives ? 1 : 0)));
        EXPECT_EQ(given.back(), c.arrives ? "zz-later" : "n08999");
        std::remove(later.c_str());
    }
}

TEST_F(NamesTest, AFileItsOwnerMayNotWriteIsReadOnly) {
    host.WriteFile("C:\\d\\locked", "keep");
    ASSERT_EQ(chmod(host.HostPath("C:\\d\\locked").c_str(), 0444), 0);

    struct _finddata_t data;
    intptr_t h = _findfirst("C:\\d\\locked", &data);
    ASSERT_NE(h, -1);
    EXPECT_EQ(data.attrib & _A_RDONLY, static_cast<unsigned>(_A_RDONLY));
    _findclose(h);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExA("C:\\d\\locked", GetFileExInfoStandard, &attributes));
    EXPECT_EQ(attributes.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    errno = 0;
    EXPECT_EQ(_unlink("C:\\d\\locked"), -1);
    EXPECT_EQ(errno, EACCES);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA("C:\\d\\locked"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(fopen("C:\\d\\locked", "ab"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(CreateFileA("C:\\d\\locked", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(host.ReadFile("C:\\d\\locked"), "keep");

    // It can still be read, and renamed.
    FILE* f = fopen("C:\\d\\locked", "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(MoveFileA("C:\\d\\locked", "C:\\d\\moved"));
}

}  // namespace
