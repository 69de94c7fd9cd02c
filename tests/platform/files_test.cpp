// Windows paths, profile files, directory listings and code page 932 in the
// sandbox.
#include "platform/sandbox/sandbox_test_hooks.h"
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <set>

namespace {

class FilesTest : public ::testing::Test {
protected:
    SandboxHost host;
};

TEST_F(FilesTest, ProfileStringsFollowTheWindowsRules) {
    host.WriteFile("C:\\x.ini",
                   "; comment\r\n[other]\r\nKey=no\r\n[ Sect ]\r\n  Key  =  value with blanks  \r\n"
                   "Quoted=\"  q  \"\r\nEmpty=\r\nkey=second\r\nLong=0123456789abc\r\n[sect]\r\nLater=x\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        DWORD size;
        const char* expected;
    } cases[] = {
        {"SECT", "key", "d", 64, "value with blanks"},
        {"sect", "QUOTED", "d", 64, "  q  "},
        {"sect", "Empty", "d", 64, ""},
        {"sect", "Missing", " d ", 64, "d"},
        {"nosuch", "Key", "d", 64, "d"},
        {"sect", "Later", "d", 64, "d"},  // only the first section of a name counts
        {"sect", "Long", "d", 10, "012345678"},
    };
    for (const Case& c : cases) {
        char buffer[64] = "junk";
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer, c.size, "C:\\x.ini");
        EXPECT_STREQ(buffer, c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(n, strlen(c.expected));
    }
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, "C:\\missing.ini"), 4u);
    EXPECT_STREQ(buffer, "dflt");
}

TEST_F(FilesTest, PathsMapIntoTheDriveAndStayThere) {
    host.WriteFile("C:\\Suite\\a.txt", "A");
    for (const char* path : {"C:\\Suite\\a.txt", "c:/Suite/a.txt", "C:\\x\\..\\Suite\\.\\a.txt",
                             "C:\\..\\..\\Suite\\a.txt", "C:\\\\Suite//x\\y\\..\\..\\a.txt", "C:Suite\\a.txt"}) {
        FILE* f = fopen(path, "r");
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(fgetc(f), 'A');
        fclose(f);
    }
    EXPECT_EQ(fopen("C:\\Suite", "r"), nullptr);         // a directory is no file
}

// A path right after another in the same directory maps as it would alone,
// whatever follows the directory: a dot component, another separator, a
// subdirectory, a trail byte 0x5C.
TEST_F(FilesTest, APathAfterAnotherInItsDirectoryMapsAsItWouldAlone) {
    const std::string hyo = "\x95\x5C";
    host.WriteFile("C:\\Suite\\a.txt", "A");
    host.WriteFile("C:\\b.txt", "B");
    host.WriteFile("C:\\Suite\\x\\c.txt", "C");
    host.WriteFile("C:\\Suite\\" + hyo + ".txt", "H");
    struct Case {
        std::string path;
        int content;
    } cases[] = {
        {"C:\\Suite\\..\\b.txt", 'B'}, {"C:\\Suite\\.\\a.txt", 'A'},  {"C:\\Suite\\\\a.txt", 'A'},
        {"C:\\Suite\\x\\c.txt", 'C'},  {"C:\\Suite\\x/c.txt", 'C'},     {"C:\\Suite\\" + hyo + ".txt", 'H'},
        {"C:\\Suite\\a.txt", 'A'},
    };
    for (const Case& c : cases) {
        FILE* first = fopen("C:\\Suite\\a.txt", "r");
        ASSERT_NE(first, nullptr);
        fclose(first);
        FILE* f = fopen(c.path.c_str(), "r");
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(fgetc(f), c.content) << c.path;
        fclose(f);
    }
}

// Code page 932 names whose second byte is 0x5C, the backslash in ASCII:
// ソ (83 5C), 表 (95 5C), 能 (94 5C). As on Windows the trail byte is part of
// the name, never a separator; on the host's disk the name keeps its bytes.
TEST_F(FilesTest, ATrailByte5CIsNeverASeparator) {
    const std::string so = "\x83\x5C", hyo = "\x95\x5C", no = "\x94\x5C";
    struct Case {
        std::string windowsPath;  // written through the sandbox
        std::string hostPath;     // below drives/c
    } cases[] = {
        {"C:\\" + so + "\\" + hyo + ".txt", "/" + so + "/" + hyo + ".txt"},
        {"C:\\Suite" + so + "\\log" + no + "\\a", "/Suite" + so + "/log" + no + "/a"},
        {"c:/" + hyo + "/x/../" + no, "/" + hyo + "/" + no},
        {"C:\\" + so + "\\.\\b", "/" + so + "/b"},
        {"C:\\" + so + so + "\\" + so, "/" + so + so + "/" + so},
    };
    for (const Case& c : cases) {
        std::string where = host.root() + "/drives/c" + c.hostPath;
        std::filesystem::create_directories(std::filesystem::path(where).parent_path());
        FILE* f = fopen(c.windowsPath.c_str(), "wb");
        ASSERT_NE(f, nullptr) << where;
        fputs("x", f);
        fclose(f);
        struct stat status;
        EXPECT_EQ(stat(where.c_str(), &status), 0) << where;
    }
    // A directory named with a trail byte 0x5C last lists its entries, and
    // its path with a separator after it is the same directory.
    for (const std::string& pattern : {"C:\\" + so + "\\*", "C:\\" + so + "\\\\*"}) {
        struct _finddata_t data;
        intptr_t h = _findfirst(pattern.c_str(), &data);
        ASSERT_NE(h, -1) << pattern;
        std::set<std::string> names;
        do names.insert(data.name);
        while (_findnext(h, &data) == 0);
        _findclose(h);
        EXPECT_EQ(names, (std::set<std::string>{".", "..", hyo + ".txt", "b"})) << pattern;
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExA(("C:\\" + so + "\\").c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_TRUE(attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFileA(("C:\\" + so + so + "\\" + so).c_str()));
}

TEST_F(FilesTest, ListingGivesNamesAndTheEarlierOfBirthAndModificationTime) {
    host.WriteFile("C:\\d\\old", "x");
    host.WriteFile("C:\\d\\new", "y");
    host.MakeDirectory("C:\\d\\sub");
    struct utimbuf old = {1000000000, 1000000000};
    utime(host.HostPath("C:\\d\\old").c_str(), &old);

    struct _finddata_t data;
    intptr_t h = _findfirst("C:\\d\\*", &data);
    ASSERT_NE(h, -1);
    std::set<std::string> names;
    do {
        names.insert(data.name);
        std::string name = data.name;
        if (name == "old") {
            EXPECT_EQ(data.time_create, 1000000000);
        } else if (name == "new") {
            EXPECT_GT(data.time_create, 1000000000);
        } else if (name == "sub") {
            EXPECT_TRUE(data.attrib & _A_SUBDIR);
        }
    } while (_findnext(h, &data) == 0);
    EXPECT_EQ(_findclose(h), 0);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "new", "old", "sub"}));

    EXPECT_EQ(_findfirst("C:\\nowhere\\*", &data), -1);
    h = _findfirst("C:\\d\\old", &data);
    ASSERT_NE(h, -1);
    EXPECT_STREQ(data.name, "old");
    _findclose(h);
}

TEST_F(FilesTest, ListingPatternsMatchNamesAsWindowsWildcards) {
    for (const char* name : {"old", "new.txt", "a.b.txt", "Read.me"})
        host.WriteFile(std::string("C:\\w\\") + name, "x");
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    } cases[] = {
        {"*", {".", "..", "old", "new.txt", "a.b.txt", "Read.me"}},
        {"*.*", {".", "..", "old", "new.txt", "a.b.txt", "Read.me"}},
        {"*.TXT", {"new.txt", "a.b.txt"}},  // letters without regard to case
        {"?ld", {"old"}},
        {"r*.m?", {"Read.me"}},
        {"a*.*", {"a.b.txt"}},
        {"x*", {}},
    };
    for (const Case& c : cases) {
        struct _finddata_t data;
        std::set<std::string> names;
        intptr_t h = _findfirst((std::string("C:\\w\\") + c.pattern).c_str(), &data);
        if (h != -1) {
            do names.insert(data.name);
            while (_findnext(h, &data) == 0);
            _findclose(h);
        }
        EXPECT_EQ(names, c.names) << c.pattern;
    }
}

// The read-only bit follows the write permission the caller has by the
// file's mode (root writes everything), as access() judges it.
// Read-only as Windows sees it: a file whose owner may not write it, whoever
// lists it (root too); a directory never.
TEST_F(FilesTest, ListingMarksWhatItsOwnerCannotWriteReadOnly) {
    struct Case {
        const char* name;
        mode_t mode;
        bool directory;
        bool readOnly;
    } cases[] = {
        {"owner-writable", 0644, false, false}, {"read-only", 0444, false, true},
        {"group-writable", 0464, false, true},  {"others-writable", 0446, false, true},
        {"read-only-dir", 0555, true, false},
    };
    for (const Case& c : cases) {
        std::string path = std::string("C:\\m\\") + c.name;
        if (c.directory) host.MakeDirectory(path);
        else host.WriteFile(path, "x");
        ASSERT_EQ(chmod(host.HostPath(path).c_str(), c.mode), 0);
    }
    struct _finddata_t data;
    intptr_t h = _findfirst("C:\\m\\*", &data);
    ASSERT_NE(h, -1);
    int seen = 0;
    do {
        for (const Case& c : cases) {
            if (data.name != std::string(c.name)) continue;
            ++seen;
            EXPECT_EQ((data.attrib & _A_RDONLY) != 0, c.readOnly) << c.name;
            EXPECT_EQ((data.attrib & _A_SUBDIR) != 0, c.directory) << c.name;
        }
    } while (_findnext(h, &data) == 0);
    _findclose(h);
    EXPECT_EQ(seen, 5);
}

// A file opened for reading is a full stream: status through _fileno, reads,
// seeks, several open at once; it takes no writes. A directory opens in no
// mode.
TEST_F(FilesTest, FilesOpenedForReadingAreStreams) {
    host.WriteFile("C:\\r\\a", "hello world");
    host.WriteFile("C:\\r\\b", "B");
    FILE* a = fopen("C:\\r\\a", "rb");
    FILE* b = fopen("C:\\r\\b", "r");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(_fileno(a), _fileno(b));
    struct _stat status;
    ASSERT_EQ(_fstat(_fileno(a), &status), 0);
    EXPECT_EQ(status.st_size, 11);
    EXPECT_TRUE(status.st_mode & S_IFREG);
    char text[8] = {};
    EXPECT_EQ(fread(text, 1, 5, a), 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(fseek(a, 6, SEEK_SET), 0);
    EXPECT_EQ(fgetc(a), 'w');
    EXPECT_EQ(ftell(a), 7);
    EXPECT_EQ(fwrite("x", 1, 1, a), 0u);
    EXPECT_EQ(fclose(a), 0);
    ASSERT_EQ(_fstat(_fileno(b), &status), 0);
    EXPECT_EQ(status.st_size, 1);
    EXPECT_EQ(fgetc(b), 'B');
    EXPECT_EQ(fgetc(b), EOF);
    EXPECT_EQ(fclose(b), 0);
    EXPECT_EQ(host.ReadFile("C:\\r\\a"), "hello world");

    for (const char* mode : {"r", "rb", "r+", "w", "a", "ab"}) {
        errno = 0;
        EXPECT_EQ(fopen("C:\\r", mode), nullptr) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    errno = 0;
    EXPECT_EQ(fopen("C:\\r\\missing", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// Size, times and kind from one status call: a back-dated file is as old
// as its modification time, a link is described as the link.
TEST_F(FilesTest, FileAttributesDescribeTheFileItself) {
    host.WriteFile("C:\\a\\old", "12345");
    host.MakeDirectory("C:\\a\\sub");
    ASSERT_EQ(symlink("old", host.HostPath("C:\\a\\link").c_str()), 0);
    struct utimbuf old = {1000000000, 1000000000};
    utime(host.HostPath("C:\\a\\old").c_str(), &old);
    auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const uint64_t oldTicks = (1000000000ull + 11644473600ull) * 10000000ull;
    struct Case {
        const char* path;
        DWORD attributes;
        uint64_t size;
    } cases[] = {
        {"C:\\a\\old", FILE_ATTRIBUTE_ARCHIVE, 5},
        {"C:\\a\\sub", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:\\a\\link", FILE_ATTRIBUTE_ARCHIVE, 3},  // the link's own size: the length of "old"
    };
    for (const Case& c : cases) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExA(c.path, GetFileExInfoStandard, &data)) << c.path;
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.path;
        EXPECT_EQ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, c.size) << c.path;
        EXPECT_LE(ticks(data.ftCreationTime), ticks(data.ftLastWriteTime)) << c.path;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA("C:\\a\\old", GetFileExInfoStandard, &data));
    EXPECT_EQ(ticks(data.ftCreationTime), oldTicks);
    EXPECT_EQ(ticks(data.ftLastWriteTime), oldTicks);
    EXPECT_FALSE(GetFileAttributesExA("C:\\a\\missing", GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(GetFileAttributesExA("C:\\nowhere\\missing", GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, UnlinkRemovesFilesAndLinksButNeverDirectories) {
    host.WriteFile("C:\\d\\target", "keep");
    host.MakeDirectory("C:\\d\\sub");
    ASSERT_EQ(symlink(host.HostPath("C:\\d\\target").c_str(), host.HostPath("C:\\d\\link").c_str()), 0);
    EXPECT_EQ(_unlink("C:\\d\\link"), 0);
    EXPECT_TRUE(host.Exists("C:\\d\\target"));
    EXPECT_EQ(_unlink("C:\\d\\sub"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(host.Exists("C:\\d\\sub"));
    EXPECT_EQ(_unlink("C:\\d\\target"), 0);
    EXPECT_FALSE(host.Exists("C:\\d\\target"));
    EXPECT_EQ(_unlink("C:\\d\\target"), -1);
    EXPECT_EQ(errno, ENOENT);
}

// _unlink right after the listing gave the name judges the file as listed,
// unless something came between: a file made read-only or replaced by a
// directory before the _unlink is refused all the same.
TEST_F(FilesTest, UnlinkRightAfterTheListingRefusesWhatBecameReadOnly) {
    struct Case {
        const char* name;
        bool listedReadOnly;
        int meanwhile;  // 0 nothing, 1 made read-only, 2 replaced by a directory
        int result;
    } cases[] = {
        {"writable", false, 0, 0},
        {"listed read-only", true, 0, -1},
        {"made read-only before the _unlink", false, 1, -1},
        {"replaced by a directory before the _unlink", false, 2, -1},
    };
    const std::string file = host.HostPath("C:\\d\\t");
    for (const Case& c : cases) {
        host.WriteFile("C:\\d\\t", "ticket");
        if (c.listedReadOnly) chmod(file.c_str(), 0444);
        struct _finddata_t entry;
        intptr_t listing = _findfirst("C:\\d\\t", &entry);
        ASSERT_NE(listing, -1) << c.name;
        ASSERT_STREQ(entry.name, "t") << c.name;
        if (c.meanwhile != 0) {
            ASSERT_TRUE(SandboxBeforeCall("_unlink", 1, [&] {
                if (c.meanwhile == 1) {
                    chmod(file.c_str(), 0444);
                } else {
                    std::filesystem::remove(file);
                    std::filesystem::create_directory(file);
                }
            }));
        }
        errno = 0;
        EXPECT_EQ(_unlink("C:\\d\\t"), c.result) << c.name;
        EXPECT_EQ(errno, c.result == 0 ? 0 : EACCES) << c.name;
        EXPECT_EQ(std::filesystem::exists(file), c.result != 0) << c.name;
        SandboxClearFailures();
        _findclose(listing);
        chmod(file.c_str(), 0644);
        std::filesystem::remove(file);
    }
}

// A FIFO, a device or a directory where a file is expected is no file to
// Windows: every open refuses it at once, as Windows refuses a name that
// cannot be opened as a file. An open that waited for a FIFO's writer would
// hang the program; the alarm ends the test program instead.
TEST_F(FilesTest, NamesThatAreNoRegularFileAreRefusedWithoutWaiting) {
    host.MakeDirectory("C:\\d\\dir");
    ASSERT_EQ(mkfifo(host.HostPath("C:\\d\\fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", host.HostPath("C:\\d\\device").c_str()), 0);
    alarm(20);
    for (const char* path : {"C:\\d\\fifo", "C:\\d\\device", "C:\\d\\dir"}) {
        for (const char* mode : {"rb", "r", "ab", "w"}) {
            errno = 0;
            EXPECT_EQ(fopen(path, mode), nullptr) << path << " " << mode;
            EXPECT_EQ(errno, EACCES) << path << " " << mode;
        }
        for (DWORD access : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
            for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS}) {
                SetLastError(0);
                EXPECT_EQ(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr),
                          INVALID_HANDLE_VALUE)
                    << path;
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
            }
        }
        char buffer[16];
        SetLastError(0);
        EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, path), 4u) << path;
        EXPECT_STREQ(buffer, "dflt");
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
    }
    alarm(0);
    EXPECT_EQ(SandboxOpenHandleCount(), 0u);
    struct stat status;
    ASSERT_EQ(stat(host.HostPath("C:\\d\\fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));  // left as it was
}

TEST_F(FilesTest, CodePage932Conversions) {
    const char sjis[] = "\x83\x65\x83\x58\x83\x67 A";  // "テスト A"
    WCHAR wide[16] = {};
    int n = MultiByteToWideChar(CP_ACP, 0, sjis, -1, wide, 16);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(wide[0], u'\u30c6');
    char back[16] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 0, nullptr, nullptr), 9);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 16, nullptr, nullptr), 9);
    EXPECT_STREQ(back, sjis);
    EXPECT_TRUE(IsDBCSLeadByte(0x83));
    EXPECT_FALSE(IsDBCSLeadByte('A'));
    EXPECT_FALSE(IsDBCSLeadByte(0xA0));  // half-width katakana are single bytes
}

// Sizes, terminators and short buffers alike for plain ASCII and for text
// that needs the code page (the default character included).
TEST_F(FilesTest, WideToCodePage932SizesAndShortBuffers) {
    struct Case {
        const char* name;
        std::u16string wide;
        int wideLength;  // -1: up to and including the terminator
        std::string expected;
    } cases[] = {
        {"ASCII with backslash and tilde", u"C:\\a~b", -1, std::string("C:\\a~b", 7)},
        {"ASCII, a given length", u"abcdef", 3, "abc"},
        {"double-byte", u"\u30c6x", -1, std::string("\x83\x65x", 4)},
        {"no such character in the code page", u"a\u00e9", 2, "a?"},
    };
    for (const Case& c : cases) {
        const WCHAR* wide = reinterpret_cast<const WCHAR*>(c.wide.c_str());
        int size = static_cast<int>(c.expected.size());
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, c.wideLength, nullptr, 0, nullptr, nullptr), size) << c.name;
        char out[16];
        memset(out, '#', sizeof out);
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, c.wideLength, out, size, nullptr, nullptr), size) << c.name;
        EXPECT_EQ(std::string(out, static_cast<size_t>(size)), c.expected) << c.name;
        EXPECT_EQ(out[size], '#') << c.name;
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, c.wideLength, out, size - 1, nullptr, nullptr), 0) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << c.name;
    }
}

// A text of units below U+0080 is copied without the code page's table: each
// such unit must give the very byte that the table gives it, as the first
// byte of a text that the table converts (one with a double-byte character).
TEST_F(FilesTest, AsciiUnitsGiveTheBytesOfTheCodePage932Table) {
    for (WCHAR unit = 0; unit < 0x80; ++unit) {
        const WCHAR alone[1] = {unit};
        const WCHAR withTable[2] = {unit, u'\u30c6'};
        char copied[1] = {'#'};
        char converted[3] = {};
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, alone, 1, copied, 1, nullptr, nullptr), 1) << static_cast<int>(unit);
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, withTable, 2, converted, 3, nullptr, nullptr), 3) << static_cast<int>(unit);
        EXPECT_EQ(std::string(copied, 1), std::string(converted, 1)) << "U+" << std::hex << static_cast<int>(unit);
        EXPECT_EQ(std::string(converted + 1, 2), "\x83\x65") << static_cast<int>(unit);
    }
    // The copy runs eight units at a time: a double-byte character at every
    // place of a longer text, or none, still gives the table's bytes.
    for (int place = -1; place < 18; ++place) {
        std::u16string wide;
        std::string expected;
        for (int i = 0; i < 18; ++i) {
            wide += i == place ? u'\u30c6' : static_cast<char16_t>('a' + i);
            expected += i == place ? std::string("\x83\x65") : std::string(1, static_cast<char>('a' + i));
        }
        char out[40] = {};
        int size = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(wide.data()), 18, out, 40, nullptr,
                                       nullptr);
        EXPECT_EQ(std::string(out, size > 0 ? static_cast<size_t>(size) : 0), expected) << place;
    }
}

TEST_F(FilesTest, MultibyteCaseBlindComparison) {
    auto cmp = [](const char* a, const char* b) {
        return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
    };
    EXPECT_EQ(cmp("/INSTALL", "/install"), 0);
    EXPECT_EQ(cmp("/Tomcat", "/tomcat"), 0);
    EXPECT_NE(cmp("/install2", "/install"), 0);
    // The trail byte 0x61 of a double-byte character is not the letter 'a'.
    EXPECT_NE(cmp("\x83\x61", "\x83\x41"), 0);
}

}  // namespace
