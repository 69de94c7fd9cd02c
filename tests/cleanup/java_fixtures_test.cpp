// Ticket files sealed by the Java platform's own PBEWithMD5AndDES cipher
// (tests/fixtures/tickets) open to exactly the XMLEncoder document written.
#include "cleanup/ticket_decryption.h"

#include "support/sandbox_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(JavaWrittenTickets, DecryptToTheirDocuments) {
    for (std::string name : {"full", "minimal", "large"}) {
        std::string sealed = ReadFixture("tickets/" + name + ".ticket");
        unsigned char* plain = nullptr;
        int32_t length = 0;
        ASSERT_EQ(DecryptTicketData(reinterpret_cast<const unsigned char*>(sealed.data()),
                                    static_cast<int32_t>(sealed.size()), &plain, &length),
                  0)
            << name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), static_cast<size_t>(length)),
                  ReadFixture("tickets/" + name + ".xml"))
            << name;
        free(plain);
    }
}

}  // namespace
