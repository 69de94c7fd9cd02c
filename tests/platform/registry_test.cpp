// The sandbox registry: HKLM.reg read as the registry editor writes it.
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace sandbox {
size_t OpenRegistryKeyCount();
}

namespace {

class RegistryTest : public ::testing::Test {
protected:
    SandboxHost host;

    std::string QueryText(const char* subKey, const char* name, LSTATUS* status = nullptr) {
        HKEY key;
        LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key);
        std::string text;
        if (rc == ERROR_SUCCESS) {
            char buffer[512] = {};
            DWORD size = sizeof buffer;
            rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
            text.assign(buffer);
            RegCloseKey(key);
        }
        if (status) *status = rc;
        return text;
    }
};

TEST_F(RegistryTest, ReadsTextDwordAndBinaryValuesCaseBlind) {
    host.WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n"
        "\"INSTALLDIR\"=\"C:\\\\Suite \\\"x\\\"\"\r\n"
        "\"Count\"=dword:0000000a\r\n"
        "\"Blob\"=hex:01,02,\\\r\n  03\r\n"
        "@=\"default\"\r\n");
    EXPECT_EQ(QueryText("software\\kelda\\suitebase", "installdir"), "C:\\Suite \"x\"");
    EXPECT_EQ(QueryText("SOFTWARE\\KELDA\\SuiteBase", nullptr), "default");

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KELDA\\SuiteBase", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "count", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 10u);
    BYTE blob[8];
    size = sizeof blob;
    EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(blob[2], 3);
    // Size query without a buffer, then a buffer that is too small.
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "INSTALLDIR", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, strlen("C:\\Suite \"x\"") + 1);
    char small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "INSTALLDIR", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(sandbox::OpenRegistryKeyCount(), 0u);
}

TEST_F(RegistryTest, MissingKeysAndParentsOfListedKeys) {
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\r\n\"x\"=\"1\"\r\n");
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD subKeys = 0, values = 7;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\C", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, SlashIsPartOfAKeyName) {
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\vtx\\win/A/D]\r\n\"trust_referrer_1\"=\"x\"\r\n");
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\vtx\\win/A/D", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\vtx\\win", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
}

// On a 64-bit host HKLM.reg is the 64-bit editor's export: a 32-bit program
// sees SOFTWARE\WOW6432Node as SOFTWARE unless it asks for the 64-bit view.
// A 32-bit host has one view, whatever the flags say.
TEST_F(RegistryTest, ViewsOfSoftwareOnA64BitHost) {
    host.WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\KELDA]\r\n\"where\"=\"32\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA]\r\n\"where\"=\"64\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft]\r\n\"where\"=\"64 only\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\Shared]\r\n\"where\"=\"shared\"\r\n");
    struct Case {
        const char* architecture;
        const char* subKey;
        REGSAM view;
        const char* seen;  // null: no such key
    } cases[] = {
        {"x64", "SOFTWARE\\KELDA", 0, "32"},
        {"x64", "software\\kelda", KEY_WOW64_32KEY, "32"},
        {"x64", "SOFTWARE\\KELDA", KEY_WOW64_64KEY, "64"},
        {"x64", "SOFTWARE\\JavaSoft", 0, nullptr},
        {"x64", "SOFTWARE\\JavaSoft", KEY_WOW64_32KEY, nullptr},
        {"x64", "SOFTWARE\\JavaSoft", KEY_WOW64_64KEY, "64 only"},
        {"x64", "SOFTWARE\\Wow6432Node\\KELDA", 0, "32"},
        {"x64", "SOFTWARE\\WOW6432Node\\KELDA", KEY_WOW64_64KEY, "32"},
        {"x64", "SYSTEM\\Shared", 0, "shared"},
        {"x64", "SYSTEM\\Shared", KEY_WOW64_64KEY, "shared"},
        {"x86", "SOFTWARE\\KELDA", 0, "64"},
        {"x86", "SOFTWARE\\KELDA", KEY_WOW64_32KEY, "64"},
        {"x86", "SOFTWARE\\JavaSoft", KEY_WOW64_64KEY, "64 only"},
        {"", "SOFTWARE\\JavaSoft", 0, "64 only"},
    };
    for (const Case& c : cases) {
        host.WriteHostIni(std::string("[Host]\r\nArchitecture=") + c.architecture + "\r\n");
        std::string where = std::string(c.architecture) + " " + c.subKey + " view " + std::to_string(c.view);
        BOOL wow64 = -1;
        ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64)) << where;
        EXPECT_EQ(wow64, strcmp(c.architecture, "x64") == 0 ? TRUE : FALSE) << where;
        HKEY key;
        LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.subKey, 0, KEY_QUERY_VALUE | c.view, &key);
        if (c.seen == nullptr) {
            EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << where;
            continue;
        }
        ASSERT_EQ(rc, ERROR_SUCCESS) << where;
        char text[16] = {};
        DWORD size = sizeof text;
        EXPECT_EQ(RegQueryValueExA(key, "where", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size),
                  ERROR_SUCCESS) << where;
        EXPECT_STREQ(text, c.seen) << where;
        RegCloseKey(key);
    }
    EXPECT_EQ(sandbox::OpenRegistryKeyCount(), 0u);
}

TEST_F(RegistryTest, EnumeratesValueNamesInFileOrder) {
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\K]\r\n\"b\"=\"1\"\r\n\"a\"=\"2\"\r\n\"longer_name\"=\"3\"\r\n");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    std::vector<std::string> names;
    char name[260];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        EXPECT_EQ(size, strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "longer_name"}));
    DWORD size = 11;  // no room for the terminator
    EXPECT_EQ(RegEnumValueA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, Utf16ExportWithJapaneseTextReadsAsCodePage932) {
    // "ログ" in UTF-16LE with a byte-order mark, as the registry editor exports.
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"Dir\"=\"C:\\\\\u30ed\u30b0\"\r\n";
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    FILE* f = ::fopen((host.root() + "/HKLM.reg").c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    EXPECT_EQ(QueryText("K", "Dir"), "C:\\\x83\x8d\x83\x4f");
}

TEST_F(RegistryTest, MalformedFileFailsEveryOpen) {
    const char* malformed[] = {
        "not a registry export\r\n",
        "REGEDIT4\r\n\"x\"=\"value before key\"\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"x\"=dword:123456789\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"x\"=\"unterminated\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"x\"=hex:0g\r\n",
    };
    for (const char* body : malformed) {
        FILE* f = ::fopen((host.root() + "/HKLM.reg").c_str(), "wb");
        fputs(body, f);
        fclose(f);
        HKEY key;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &key), ERROR_BADDB) << body;
    }
}

// The registry's own limits hold for the file: a key name of 255 characters
// (Japanese ones count as characters, not bytes), 512 levels of keys, a value
// name of 16383 characters. One more is a malformed file, with one line on
// standard error; a key line nested tens of thousands deep among them.
TEST_F(RegistryTest, FileHeldToTheRegistrysLimits) {
    auto path = [](size_t levels, const std::string& name) {
        std::string p = "HKEY_LOCAL_MACHINE";
        for (size_t i = 0; i < levels; ++i) p += "\\" + name;
        return p;
    };
    std::string kana, kanaAnsi;
    for (int i = 0; i < 255; ++i) {
        kana += "\xE3\x83\x86";  // テ, three bytes in UTF-8
        kanaAnsi += "\x83\x65";  // and two in code page 932
    }
    struct Case {
        std::string keyPath;
        std::string valueName;
        LSTATUS expected;
        const char* fault;  // expected on standard error
    } cases[] = {
        {path(512, "k"), "v", ERROR_SUCCESS, ""},
        {path(513, "k"), "v", ERROR_BADDB, "keys nest deeper than 512 levels"},
        {path(40000, "k"), "v", ERROR_BADDB, "keys nest deeper than 512 levels"},
        {path(2, std::string(255, 'n')), "v", ERROR_SUCCESS, ""},
        {path(1, kana), "v", ERROR_SUCCESS, ""},
        {path(2, std::string(256, 'n')), "v", ERROR_BADDB, "a key name longer than 255 characters"},
        {path(1, kana + "x"), "v", ERROR_BADDB, "a key name longer than 255 characters"},
        {path(1, "k"), std::string(16383, 'v'), ERROR_SUCCESS, ""},
        {path(1, "k"), std::string(16384, 'v'), ERROR_BADDB, "a value name longer than 16383 characters"},
    };
    int comments = 0;
    for (const Case& c : cases) {
        // Each file puts its key line elsewhere, so that each fault is a
        // report of its own (a fault is reported once).
        ++comments;
        std::string body;
        for (int i = 0; i < comments; ++i) body += ";\r\n";
        host.WriteRegistry(body + "[" + c.keyPath + "]\r\n\"" + c.valueName + "\"=dword:00000001\r\n");
        std::string opened = c.keyPath.substr(strlen("HKEY_LOCAL_MACHINE\\"));
        if (opened.compare(0, kana.size(), kana) == 0) opened = kanaAnsi + opened.substr(kana.size());
        ::testing::internal::CaptureStderr();
        HKEY key;
        LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, opened.c_str(), 0, KEY_QUERY_VALUE, &key);
        std::string reported = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.expected) << c.fault;
        if (rc == ERROR_SUCCESS) {
            DWORD value = 0, size = sizeof value;
            EXPECT_EQ(RegQueryValueExA(key, c.valueName.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(&value),
                                       &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(value, 1u);
            RegCloseKey(key);
            EXPECT_EQ(reported, "");
        } else {
            // The header and a blank line come first; a value's line follows its key's.
            int lineNo = comments + 3 + (c.valueName.size() > 1 ? 1 : 0);
            std::string line = "HKLM.reg:" + std::to_string(lineNo) + ": " + c.fault + "\n";
            EXPECT_NE(reported.find(line), std::string::npos) << reported;
            EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        }
    }
    EXPECT_EQ(sandbox::OpenRegistryKeyCount(), 0u);
}

// HKLM.reg that is no regular file fails the opens at once with ERROR_BADDB
// (a FIFO would otherwise wait for a writer for good).
TEST_F(RegistryTest, HiveThatIsNoRegularFileFailsEveryOpen) {
    ASSERT_EQ(mkfifo((host.root() + "/HKLM.reg").c_str(), 0644), 0);
    alarm(20);
    ::testing::internal::CaptureStderr();
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &key), ERROR_BADDB);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("HKLM.reg"), std::string::npos);
    alarm(0);
}

// Running out of memory while reading the file is a hive that cannot be
// loaded: ERROR_BADDB and one line, never an exception out of the call. The
// child process reads a hive larger than the address space it is given.
TEST_F(RegistryTest, RunningOutOfMemoryWhileReadingGivesBadDb) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    std::string blob;
    const size_t bytes = 8u << 20;
    blob.reserve(bytes * 3 + 64);
    for (size_t i = 0; i < bytes; ++i) blob += "00,";
    blob.pop_back();
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\K]\r\n\"Blob\"=hex:" + blob + "\r\n");
    std::string().swap(blob);
    fflush(stderr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The address space now, and 40 MB more: less than the hive needs.
        long pages = 0;
        if (FILE* f = ::fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1) pages = 0;
            ::fclose(f);
        }
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (40u << 20);
        setrlimit(RLIMIT_AS, &limit);
        HKEY key;
        LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &key);
        _exit(rc == ERROR_BADDB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
