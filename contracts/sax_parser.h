// QXMLSax: the suite's event-based XML parser, as the ticket reader calls it.
// A parse runs synchronously inside StartParse and reports the document to a
// QXML_SaxCallback in document order. Names, attribute values and character
// data are NUL-terminated UTF-16 texts, valid for the duration of the
// notification only.
#pragma once

#include "platform/winapi.h"

#include <cstdint>

enum PARSE_ERR : int32_t {
    PARSE_OK = 0,
    PARSE_ERR_NO_CALLBACK = 1,  // StartParse without a callback object
    PARSE_ERR_ARGUMENT = 2,     // no text, or a reserved argument that is not null
    PARSE_ERR_NO_MEMORY = 3,
    PARSE_ERR_SYNTAX = 4,       // not well-formed, a DTD, or an encoding not understood
    PARSE_ERR_ABORTED = 5,      // a notification returned false
};

// The attributes of one element start. Only valid during that notification.
class QXML_AttributeList {
public:
    // texts holds name and value of each attribute in turn, count pairs.
    QXML_AttributeList(const WCHAR* const* texts, int32_t count);

    // Positions on the first attribute.
    void SetTop();
    // Name and value of the current attribute; an empty text when there is
    // none (an empty list, or past the last attribute).
    const WCHAR* GetCurrentName() const;
    const WCHAR* GetCurrentValue() const;
    // Advances to the next attribute; false when there is none.
    bool SetNext();

private:
    const WCHAR* const* texts_;
    int32_t count_;
    int32_t current_;
};

// The notification interface. The slots keep this order; every notification
// carries a trailing 32-bit value, its depth: the number of open elements,
// counting an element itself at its start and end (the root element is 1).
// A bool notification that returns false ends the parse; an exception raised
// by a notification ends it too and leaves StartParse.
class QXML_SaxCallback {
public:
    virtual bool StartDocument(int32_t depth) = 0;                                             // 0
    virtual bool EndDocument(int32_t depth) = 0;                                               // 1
    virtual bool StartElement(const WCHAR* name, QXML_AttributeList* attributes, int32_t depth) = 0;  // 2
    virtual bool EndElement(const WCHAR* name, int32_t depth) = 0;                             // 3
    virtual bool Comment(const WCHAR* text, int32_t depth) = 0;                                // 4
    // All character data between two other notifications comes as one text,
    // CDATA sections included.
    virtual bool Characters(const WCHAR* text, int32_t depth) = 0;                             // 5
    virtual bool ProcessingInstruction(const WCHAR* target, const WCHAR* data, int32_t depth) = 0;  // 6
    // An entity reference that was not expanded. Not raised by this parser,
    // which refuses documents with a DTD.
    virtual bool SkippedEntity(const WCHAR* name, int32_t depth) = 0;                          // 7
    // The parser's description of the error that ends a parse.
    virtual void Error(const WCHAR* message, int32_t depth) = 0;                               // 8
    // Raised after Error with the error's position and the parser's own
    // error number; the result is not used.
    virtual int32_t FatalError(int32_t line, int32_t column, int32_t code, int32_t depth) = 0;  // 9
    virtual ~QXML_SaxCallback() = default;                                                    // 10
};

class QXML_SaxParser {
public:
    QXML_SaxParser();
    virtual ~QXML_SaxParser();
    QXML_SaxParser(const QXML_SaxParser&) = delete;
    QXML_SaxParser& operator=(const QXML_SaxParser&) = delete;

    // The object that receives the notifications of later parses.
    void SetCallBackClass(QXML_SaxCallback* callback);

    // Parses length bytes of text. encoding names the text's encoding
    // ("UTF-8", "UTF-16", "ISO-8859-1", "US-ASCII") and overrides the
    // document's declaration; null lets the document say. reserved must be
    // null. Returns when the whole text was parsed or the parse ended.
    PARSE_ERR StartParse(const BYTE* text, DWORD length, const char* encoding, void* reserved);

private:
    QXML_SaxCallback* callback_;
};
