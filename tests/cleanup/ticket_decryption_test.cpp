// Ticket and schedule decryption: results, buffers and padding rules.
#include "cleanup/ticket_decryption.h"
#include "support/sandbox_host.h"
#include "tools/sealing/sealing.h"

#include <gtest/gtest.h>
#include <gcrypt.h>

#include <cstdlib>
#include <string>

namespace {

using sealing::ParameterSet;

struct Decrypted {
    int32_t result;
    std::string text;  // plainLength bytes on success
    bool buffer;
};

// Calls DecryptTicketData on the given bytes and returns its result code, the plaintext on
// success, and whether a buffer was handed out at all, so failure cases can check the buffer too.
Decrypted DecryptTicket(const std::string& data) {
    unsigned char* plain = nullptr;
    // Starts at a negative value, so it cannot pass for a length the call produced.
    int32_t length = -7;
    int32_t rc = DecryptTicketData(reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int32_t>(data.size()), &plain, &length);
    // The buffer flag is taken before any result check, because the tests expect a buffer even
    // when decryption fails.
    Decrypted d{rc, {}, plain != nullptr};
    if (rc == 0) {
        d.text.assign(reinterpret_cast<char*>(plain), length);
        // On success the plaintext is NUL-terminated one byte past the reported length, which the
        // test checks here.
        EXPECT_EQ(plain[length], '\0');
    }
    // Frees the buffer whether or not decryption succeeded; a null pointer is harmless to free.
    free(plain);
    return d;
}

// Encrypts raw blocks (no padding added) with the ticket parameter set, to
// build last blocks with chosen pad bytes.
std::string RawTicketCipher(const std::string& blocks) {
    std::string sealed = sealing::Seal(ParameterSet::Ticket, blocks);
    // Seal pads an input that is a whole number of blocks with one full extra block. For 8 bytes
    // in, it returns 16 bytes. CBC ciphertext of the first 8 bytes depends only on those bytes, so
    // keeping 8 leaves a last block whose pad byte the test chose.
    return sealed.substr(0, blocks.size());  // CBC: the prefix is the raw blocks' cipher
}

TEST(TicketDecryption, RoundTripsWhatTheSuiteSeals) {
    for (const std::string& text : {std::string(""), std::string("12345678"), std::string("<java/>"),
                                    std::string("a\0b\0c", 5), std::string(1000, 'x')}) {
        // Each text, including the empty one, embedded NULs and 1000 bytes, must come back
        // unchanged after sealing.
        Decrypted d = DecryptTicket(sealing::Seal(ParameterSet::Ticket, text));
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.text, text);
    }
}

TEST(TicketDecryption, EightByteInputOfOnlyPaddingIsEmpty) {
    std::string sealed = sealing::Seal(ParameterSet::Ticket, "");
    // Sealing nothing gives one block made only of padding, which must decrypt to an empty text
    // rather than an error.
    ASSERT_EQ(sealed.size(), 8u);
    Decrypted d = DecryptTicket(sealed);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.text, "");
}

TEST(TicketDecryption, BadLengthsAndPaddingHandTheBufferOver) {
    struct Case {
        const char* name;
        std::string data;
        int32_t expected;
    } cases[] = {
        {"empty", "", DECRYPT_BAD_LENGTH},
        {"13 bytes", std::string(13, 'x'), DECRYPT_BAD_LENGTH},
        {"pad byte 0", RawTicketCipher(std::string("1234567\0", 8)), DECRYPT_BAD_PADDING},
        {"pad byte 9", RawTicketCipher("1234567\x09"), DECRYPT_BAD_PADDING},
        {"pad 3 not repeated", RawTicketCipher("12345\x03\x02\x03"), DECRYPT_BAD_PADDING},
        {"schedule key", sealing::Seal(ParameterSet::Schedule1, "a ticket"), DECRYPT_BAD_PADDING},
    };
    // The length must be a non-zero multiple of 8, so 0 and 13 fail. A pad byte must be 1 to 8 and
    // repeated that many times. Data sealed under a schedule key is expected to fail here with bad
    // padding.
    for (const Case& c : cases) {
        Decrypted d = DecryptTicket(c.data);
        EXPECT_EQ(d.result, c.expected) << c.name;
        // Every one of these failures still hands the caller a buffer.
        EXPECT_TRUE(d.buffer) << c.name;
    }
}

TEST(TicketDecryption, ValidShortPaddingIsAccepted) {
    // The last three bytes are 0x03, so three are stripped and the first five remain.
    Decrypted d = DecryptTicket(RawTicketCipher("12345\x03\x03\x03"));
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.text, "12345");
}

TEST(ScheduleDecryption, EachKeyTypeOpensOnlyItsOwnData) {
    const ParameterSet sets[] = {ParameterSet::Schedule1, ParameterSet::Schedule2, ParameterSet::Schedule3,
                                 ParameterSet::Schedule4};
    // Key type n selects sets[n - 1], so types 1 to 4 map onto Schedule1 to Schedule4; the
    // embedded NUL must survive.
    for (int type = 1; type <= 4; ++type) {
        std::string sealed = sealing::Seal(sets[type - 1], std::string("ref\0x", 5));
        unsigned char* plain = nullptr;
        int32_t length = 0;
        ASSERT_EQ(DecryptScheduleData(reinterpret_cast<const unsigned char*>(sealed.data()),
                                      static_cast<int32_t>(sealed.size()), &plain, &length, type), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), length), std::string("ref\0x", 5));
        free(plain);
    }
}

TEST(ScheduleDecryption, KeyTypeOutOfRangeTouchesNothing) {
    std::string sealed = sealing::Seal(ParameterSet::Schedule1, "x");
    // Types outside 1 to 4 return -1. The sentinel pointer and the length of 42 detect any write
    // to the out parameters.
    for (int type : {0, 5, -1}) {
        unsigned char sentinel = 0;
        unsigned char* plain = &sentinel;
        int32_t length = 42;
        EXPECT_EQ(DecryptScheduleData(reinterpret_cast<const unsigned char*>(sealed.data()), 8, &plain,
                                      &length, type), -1);
        EXPECT_EQ(plain, &sentinel);
        EXPECT_EQ(length, 42);
    }
}

}  // namespace

namespace {

// The passwords and salts live in the program only masked: neither the
// texts nor the salt bytes may appear in the built expirex.
TEST(TicketDecryption, TheProgramHoldsNoPlainParameterSet) {
    // The built program is read whole; each listed string must not occur anywhere in its bytes.
    std::string program = ReadHostFile(HOSTCARE_EXPIREX_PATH);
    ASSERT_FALSE(program.empty());
    const std::string secrets[] = {"Qe7vRt2", "Sk1Lm", "Pw2nZx8Ab", "Hj3Kq9Wd4Ty", "Mn4Bv6Cx8Zl1Rq5",
                                   "\x5A\xC3\x19\xE7\x42\x8B\x06\xFD", "\x91\x2E\xB4\x5D\x70\xC8\x3F\xA6"};
    for (const std::string& secret : secrets) EXPECT_EQ(program.find(secret), std::string::npos) << secret;
}

}  // namespace
