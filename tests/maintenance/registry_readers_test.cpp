// Hostcare's registry readers: the result codes that tell a key from a
// value, and the installation directory and the paths under it.
#include "maintenance/registry_readers.h"
#include "night_host.h"
#include "platform/sandbox/sandbox_test_hooks.h"
#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each length counts the whole directory including its "C:\" prefix, so 259 is the longest
// directory accepted and 260 (MAX_PATH) is already refused, which leaves room for the terminating
// NUL.
TEST(RegistryReadersTest, InstallationDirectoryMustFitAPath) {
    struct Case {
        size_t length;
        int expected;
    } cases[] = {{3, 0}, {259, 0}, {260, REGISTRY_VALUE_UNREADABLE}, {300, REGISTRY_VALUE_UNREADABLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        NightHost host;
        // Three characters of prefix plus length - 3 'd's make the directory exactly c.length
        // long; length 3 gives the bare "C:\".
        std::string directory = "C:\\" + std::string(c.length - 3, 'd');
        // The registry file uses .reg escaping, so the written text doubles the backslash while
        // the directory read back holds a single one.
        std::string escaped = "C:\\\\" + std::string(c.length - 3, 'd');
        host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=\"" + escaped + "\"\r\n");
        Path buffer;
        // The buffer's text is compared only on success, since a refused directory is not
        // delivered.
        EXPECT_EQ(readInstallDir(buffer), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(std::string(buffer.Text()), directory);
        }
        // A path under it that would not fit is refused, not cut.
        Path path;
        int rc = installPath("Hostcare.ini", path);
        // "\\Hostcare.ini" adds 13 characters, so the joined path fits only when length + 13 <=
        // 259: 3 gives a 16-character path, while 259 gives 272 and is refused even though the
        // directory itself was accepted.
        EXPECT_EQ(rc, c.length + 13 <= 259 ? 0 : REGISTRY_VALUE_UNREADABLE);
        if (rc == 0) {
            EXPECT_EQ(std::string(path.Text()), directory + "\\Hostcare.ini");
        }
    }
    // A text value stored without its NUL that fills the whole buffer.
    NightHost host;
    std::string bytes;
    // MAX_PATH bytes of 0x41 with no zero among them, stored as hex(1), which is the .reg form of
    // a REG_SZ value given as raw bytes.
    for (int i = 0; i < MAX_PATH; ++i) bytes += i ? ",41" : "41";
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase]\r\n\"INSTALLDIR\"=hex(1):" + bytes + "\r\n");
    // The buffer starts with text so the check below shows that a refused read empties it instead
    // of leaving the earlier value.
    Path buffer = Path::Of("C:\\Before");
    EXPECT_EQ(readInstallDir(buffer), REGISTRY_VALUE_UNREADABLE);
    EXPECT_TRUE(buffer.IsEmpty());
}

TEST(RegistryReadersTest, ResultCodesTellKeyFromValue) {
    SandboxHost host;
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"RotSize\"=dword:00000064\r\n"
                       "\"Big\"=dword:ffffffff\r\n"
                       "\"Text\"=\"C:\\\\Suite\\\\log\"\r\n"
                       "\"Short\"=hex:01,02\r\n");
    // The rows give the value name, the expected code and what the output DWORD should hold
    // afterwards.
    const char* key = LOG_SETTINGS_KEY;
    struct DwordCase {
        const char* subKey;
        const char* value;
        int result;
        DWORD read;
    } dwords[] = {
        {key, "RotSize", REGISTRY_OK, 100},
        {key, "Big", REGISTRY_OK, 0xFFFFFFFF},
        {key, "Missing", REGISTRY_VALUE_MISSING, 12345},
        {key, "Text", REGISTRY_VALUE_UNREADABLE, 12345},
        {key, "Short", REGISTRY_VALUE_UNREADABLE, 12345},
        {"SOFTWARE\\KELDA\\NoSuchKey", "RotSize", REGISTRY_KEY_MISSING, 12345},
    };
    for (const DwordCase& c : dwords) {
        // Seeded with 12345 so that a failing read that wrote to the output would show up.
        DWORD value = 12345;
        // "Text" is a string and "Short" is two binary bytes; both exist, so they come back as
        // unreadable rather than missing, and dword:00000064 reads as 100.
        EXPECT_EQ(readRegistryDword(HKEY_LOCAL_MACHINE, c.subKey, c.value, &value), c.result) << c.value;
        EXPECT_EQ(value, c.read) << c.value;  // unchanged unless read
    }

    char buffer[260];
    memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, key, "Text", buffer, sizeof buffer), REGISTRY_OK);
    EXPECT_STREQ(buffer, "C:\\Suite\\log");
    // "C:\Suite\log" needs 13 bytes with its NUL, more than the 4 available, so the read is
    // refused rather than cut short.
    char small[4];
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, key, "Text", small, sizeof small), REGISTRY_VALUE_UNREADABLE);
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, key, "None", buffer, sizeof buffer), REGISTRY_VALUE_MISSING);
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\None", "Text", buffer, sizeof buffer),
              REGISTRY_KEY_MISSING);

    // A malformed section header makes the whole registry unreadable, so even opening the key
    // fails, and that is reported as KEY_UNREADABLE rather than KEY_MISSING.
    host.WriteRegistry("[not a key line\r\n");  // a registry that cannot be read at all
    DWORD value = 1;
    EXPECT_EQ(readRegistryDword(HKEY_LOCAL_MACHINE, key, "RotSize", &value), REGISTRY_KEY_UNREADABLE);
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, key, "Text", buffer, sizeof buffer), REGISTRY_KEY_UNREADABLE);
}

// A key or value the registry refuses for any other reason than its absence
// (access denied, say) gives the "other reason" codes.
TEST(RegistryReadersTest, RefusedKeysAndValuesAreUnreadable) {
    SandboxHost host;
    host.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDA\\SuiteBase\\Common\\Log]\r\n"
                       "\"RotSize\"=dword:00000064\r\n\"LogRoot\"=\"C:\\\\log\"\r\n");
    // Each row gives the API to fail, the Win32 error to inject and the code the readers should
    // map it to: not-found errors become the missing codes and access denied becomes the
    // unreadable codes.
    struct Case {
        const char* call;
        DWORD error;
        int result;
    } cases[] = {
        {"RegOpenKeyExA", ERROR_ACCESS_DENIED, REGISTRY_KEY_UNREADABLE},
        {"RegOpenKeyExA", ERROR_PATH_NOT_FOUND, REGISTRY_KEY_MISSING},
        {"RegQueryValueExA", ERROR_ACCESS_DENIED, REGISTRY_VALUE_UNREADABLE},
        {"RegQueryValueExA", ERROR_PATH_NOT_FOUND, REGISTRY_VALUE_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error));
        // The failure is armed again before the string read so that both readers are checked
        // against the same injected error.
        ASSERT_TRUE(SandboxFailCall(c.call, 1, c.error));
        DWORD value = 7;
        EXPECT_EQ(readRegistryDword(HKEY_LOCAL_MACHINE, LOG_SETTINGS_KEY, "RotSize", &value), c.result);
        // A failed read leaves the caller's value as it was.
        EXPECT_EQ(value, 7u);
        ASSERT_TRUE(SandboxFailCall(c.call, 1, c.error));
        char buffer[260] = "";
        EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, LOG_SETTINGS_KEY, "LogRoot", buffer, sizeof buffer), c.result);
    }
    // Injected failures are cleared so that they cannot reach later tests.
    SandboxClearFailures();
}

}  // namespace
