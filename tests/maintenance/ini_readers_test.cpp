// Hostcare's INI readers.
#include "maintenance/ini_readers.h"
#include "night_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Leading blanks and one sign are skipped, digits are read up to the first other character, and
// the result is clamped to the int32 range. "0x10" stops at the x and gives 0.
TEST(IniReadersTest, IniIntegersAreSignedDecimalNumbers) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},          {"12", 12},       {"  12", 12},      {"\t-7", -7},   {"+8", 8},
        {"3abc", 3},       {"abc", 0},       {"-", 0},          {"", 0},        {"1 2", 1},
        {"2147483647", INT32_MAX},           {"2147483648", INT32_MAX},         {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},         {"0x10", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIniInteger(c.text), c.value) << c.text;
}

TEST(IniReadersTest, ReadIniStringCopiesOnlyWhatWasReadAndFits) {
    NightHost host;
    host.WriteHostcareIni("[BATCH]\r\nA=abc\r\nB=\r\nC=abcdefgh\r\n");
    struct Case {
        const char* key;
        int read;
        const char* copied;
    } cases[] = {{"A", 3, "abc"}, {"B", 0, "keep"}, {"Z", 0, "keep"}, {"C", 8, "keep"}};
    for (const Case& c : cases) {
        char destination[8] = "keep";
        // A null path reads the Hostcare.ini written in SetUp. "batch" finds [BATCH], so section
        // names match regardless of case.
        EXPECT_EQ(readIniString(nullptr, "batch", c.key, destination, sizeof destination), c.read) << c.key;
        EXPECT_STREQ(destination, c.copied) << c.key;
    }
    // An explicit path is read as it is.
    host.WriteFile("C:\\Suite\\userinfo.ini", "[SERVER]\r\nUSER=admin\r\n");
    char user[16] = "";
    EXPECT_EQ(readIniString("C:\\Suite\\userinfo.ini", "SERVER", "USER", user, sizeof user), 5);
    EXPECT_STREQ(user, "admin");
}

}  // namespace
