// The sandbox registry: HKLM.reg read as the registry editor writes it.
#include "platform/winapi.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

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

}  // namespace
