// Reads one ticket file: decrypts it and collects the bean properties of its
// XML document.
#pragma once

#include "contracts/sax_parser.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Property name -> value, narrow texts in the ANSI code page, ordered byte
// by byte.
using TicketProperties = std::map<std::string, std::string>;

// Reads and decrypts a ticket file. Returns -1 (cannot open), -2 (short
// read), 0, or a decryption code; *plain receives any buffer handed out.
int32_t ReadTicketFile(const char* path, unsigned char** plain);

// Returns ReadTicketFile's result, or the Windows error of a property name or
// value that could not be converted to the ANSI code page; on 0 the map's
// contents are replaced by the ticket's properties, otherwise the map is left
// untouched.
int32_t ReadTicketProperties(const char* path, TicketProperties& properties);

// The same for a ticket file open for reading, of the size given (as its
// handle describes it): read from where the handle stands, through it alone.
// Returns -2 when it cannot be read whole, 0, or a decryption code.
int32_t ReadOpenTicketFile(HANDLE file, uint64_t size, unsigned char** plain);
int32_t ReadOpenTicketProperties(HANDLE file, uint64_t size, TicketProperties& properties);

// Collects the properties of a bean document as the parser reports it: the
// value of each <void property="name"> directly inside java/object is the
// first non-blank character data below it.
class TicketPropertyCollector : public QXML_SaxCallback {
public:
    bool StartDocument(int32_t) override;
    bool EndDocument(int32_t) override { return true; }
    bool StartElement(const WCHAR* name, QXML_AttributeList* attributes, int32_t) override;
    bool EndElement(const WCHAR*, int32_t) override;
    bool Comment(const WCHAR*, int32_t) override { return true; }
    bool Characters(const WCHAR* text, int32_t) override;
    bool ProcessingInstruction(const WCHAR*, const WCHAR*, int32_t) override { return true; }
    bool SkippedEntity(const WCHAR*, int32_t) override { return true; }
    void Error(const WCHAR*, int32_t) override {}
    int32_t FatalError(int32_t, int32_t, int32_t, int32_t) override { return 0; }

    int32_t depth = 0;  // elements open now
    std::string currentPropertyName;
    // Entry i: how far the path of the open elements down to depth i+1,
    // empty names left out, follows java/object/void: the number of those
    // names it matched, or pathDiverged. Entries beyond the depth are stale.
    static constexpr uint8_t pathDiverged = 4;
    std::vector<uint8_t> elementPath;
    TicketProperties collectedProperties;
    DWORD conversionError = 0;  // the first failed conversion's error, or 0
    // Entries of earlier tickets, whose storage the properties of the next
    // ones take over: a name and a value are written whole before an entry
    // is used again.
    std::vector<TicketProperties::node_type> spareEntries;

    void NoteConversion(DWORD error);
    // The current property name from a property element's attributes.
    void TakePropertyName(QXML_AttributeList* attributes);
    // The text as the current property's value; the name is then cleared.
    void StoreValue(const WCHAR* text);
    // Takes back the entries of properties as spare ones (a few, and none
    // whose texts are large); properties is then empty.
    void Recycle(TicketProperties& properties);
};
