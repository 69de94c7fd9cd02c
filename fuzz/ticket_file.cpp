// The whole read path of an auth ticket: the bytes of a ticket file to its
// properties (open, size, read, decryption, parse, collection). A ticket
// that cannot be read leaves the caller's map as it was.
#include "cleanup/ticket_reader.h"
#include "fuzz/fuzz_host.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost();
    WriteHostFile("drives/c/ticket", data, size);
    TicketProperties properties{{"untouched", "as it was"}};
    int32_t result = ReadTicketProperties("C:\\ticket", properties);
    if (result != 0 && (properties.size() != 1 || properties.begin()->second != "as it was")) abort();
    return 0;
}
