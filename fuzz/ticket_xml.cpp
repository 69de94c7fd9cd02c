// The ticket document reader alone: a plain bean document (up to its first
// NUL, as the reader passes it) through the parser to the collected
// properties.
#include "cleanup/ticket_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TicketPropertyCollector collector;
    QXML_SaxParser parser;
    parser.SetCallBackClass(&collector);
    parser.StartParse(reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<DWORD>(strlen(text.c_str())),
                      nullptr, nullptr);
    // A property has a name: the collector takes text only for one.
    for (const auto& property : collector.collectedProperties)
        if (property.first.empty()) abort();
    return 0;
}
