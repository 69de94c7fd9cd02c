// The parser stand-in on Windows: XmlLite's pull reader walks the document
// and its nodes become the notifications. XmlLite refuses a DTD by default.
#include "sax_parser_driver.h"

#include <shlwapi.h>
#include <xmllite.h>

#include <cstdio>
#include <exception>
#include <vector>

namespace {

using qxml::SaxDriver;
using qxml::WideText;

// Releases the held interface when it leaves scope, so every early return of StartParse frees the
// stream, reader and input made so far.
template <typename Interface>
struct ComPointer {
    Interface* p = nullptr;
    ~ComPointer() {
        if (p) p->Release();
    }
};

// Walks the reader's nodes to the end or to an error; returns S_FALSE at the
// regular end, the reader's error, or S_OK when a notification ended it.
HRESULT Walk(IXmlReader* reader, SaxDriver& driver) {
    // Names and values are copied out before the reader moves to the next attribute and back to
    // the element, so the reader's returned pointers are not relied on past a move.
    std::vector<WideText> attributes;
    std::vector<const WCHAR*> attributeTexts;
    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader->Read(&type)) == S_OK) {
        const WCHAR* text = nullptr;
        UINT length = 0;
        switch (type) {
            case XmlNodeType_Element: {
                const WCHAR* name = nullptr;
                if (FAILED(hr = reader->GetQualifiedName(&name, nullptr))) return hr;
                WideText element(name);
                // Read before the attribute walk; for an empty element such as <a/> the driver
                // gets EndElement right after StartElement (see below).
                bool empty = reader->IsEmptyElement();
                attributes.clear();
                // The loop ends on S_FALSE when no attribute is left; a failing result leaves it
                // and is returned just below.
                for (hr = reader->MoveToFirstAttribute(); hr == S_OK; hr = reader->MoveToNextAttribute()) {
                    const WCHAR* value = nullptr;
                    if (FAILED(hr = reader->GetQualifiedName(&name, nullptr))) return hr;
                    attributes.emplace_back(name);
                    if (FAILED(hr = reader->GetValue(&value, nullptr))) return hr;
                    attributes.emplace_back(value);
                }
                if (FAILED(hr)) return hr;
                // Back on the element node, so the next Read moves on from the element.
                reader->MoveToElement();
                attributeTexts.clear();
                // Names and values alternate, so the count passed is twice the number of
                // attributes: <a x="1" y="2"> gives 4 texts and a list of 2.
                for (const WideText& attribute : attributes) attributeTexts.push_back(attribute.c_str());
                // S_OK here means a notification ended the walk; StartParse checks aborted()
                // before treating the result as an error.
                if (!driver.StartElement(element.c_str(), attributeTexts.data(), attributeTexts.size())) return S_OK;
                if (empty && !driver.EndElement(element.c_str())) return S_OK;
                break;
            }
            case XmlNodeType_EndElement:
                if (FAILED(hr = reader->GetQualifiedName(&text, nullptr))) return hr;
                if (!driver.EndElement(text)) return S_OK;
                break;
            case XmlNodeType_Text:
            case XmlNodeType_CDATA:
            case XmlNodeType_Whitespace:
                // Whitespace outside the root element is dropped, because AppendText collects
                // nothing at depth 0.
                if (FAILED(hr = reader->GetValue(&text, &length))) return hr;
                driver.AppendText(text, length);
                break;
            case XmlNodeType_Comment:
                if (FAILED(hr = reader->GetValue(&text, nullptr))) return hr;
                if (!driver.Comment(text)) return S_OK;
                break;
            case XmlNodeType_ProcessingInstruction: {
                const WCHAR* target = nullptr;
                // The target is the node's local name and its value is the instruction's data.
                if (FAILED(hr = reader->GetLocalName(&target, nullptr))) return hr;
                WideText targetText(target);
                if (FAILED(hr = reader->GetValue(&text, nullptr))) return hr;
                if (!driver.ProcessingInstruction(targetText.c_str(), text)) return S_OK;
                break;
            }
            default:  // the XML declaration
                break;
        }
    }
    // S_FALSE from Read is the regular end; any other value is the reader's error.
    return hr;
}

}  // namespace

PARSE_ERR QXML_SaxParser::StartParse(const BYTE* text, DWORD length, const char* encoding,
                                     void* reserved) {
    if (callback_ == nullptr) return PARSE_ERR_NO_CALLBACK;
    if ((text == nullptr && length > 0) || reserved != nullptr) return PARSE_ERR_ARGUMENT;

    ComPointer<IStream> stream;
    stream.p = SHCreateMemStream(text, length);
    ComPointer<IXmlReader> reader;
    if (stream.p == nullptr ||
        FAILED(CreateXmlReader(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader.p), nullptr)))
        return PARSE_ERR_NO_MEMORY;

    ComPointer<IUnknown> input;
    HRESULT hr;
    // The name is converted with the ANSI code page into 64 units; a name that does not fit fails
    // the conversion and gives PARSE_ERR_ARGUMENT.
    if (encoding != nullptr) {
        WCHAR name[64] = {};
        if (MultiByteToWideChar(CP_ACP, 0, encoding, -1, name, 64) == 0) return PARSE_ERR_ARGUMENT;
        hr = CreateXmlReaderInputWithEncodingName(stream.p, nullptr, name, FALSE, nullptr, &input.p);
        if (FAILED(hr)) return PARSE_ERR_ARGUMENT;
        hr = reader.p->SetInput(input.p);
    } else {
        hr = reader.p->SetInput(stream.p);
    }
    if (FAILED(hr)) return PARSE_ERR_NO_MEMORY;

    SaxDriver driver(callback_);
    // StartDocument goes out before any reading, so even a malformed document gets StartDocument,
    // then Error and FatalError.
    if (!driver.StartDocument()) return PARSE_ERR_ABORTED;
    hr = Walk(reader.p, driver);
    // Checked first, since an ending by notification leaves hr at S_OK, which the test below would
    // count as an error.
    if (driver.aborted()) return PARSE_ERR_ABORTED;
    if (hr != S_FALSE) {
        UINT line = 0, column = 0;
        reader.p->GetLineNumber(&line);
        reader.p->GetLinePosition(&column);
        wchar_t message[48];
        swprintf(message, 48, L"XmlLite error 0x%08lx", static_cast<unsigned long>(hr));
        driver.Fail(message, static_cast<int32_t>(line), static_cast<int32_t>(column),
                    static_cast<int32_t>(hr));
        // Only E_OUTOFMEMORY maps to no memory; any other reader failure is a syntax error, and
        // the HRESULT itself is the code FatalError receives.
        return hr == E_OUTOFMEMORY ? PARSE_ERR_NO_MEMORY : PARSE_ERR_SYNTAX;
    }
    // EndDocument flushes any text still collected before notifying; either notification answering
    // false gives PARSE_ERR_ABORTED.
    return driver.EndDocument() ? PARSE_OK : PARSE_ERR_ABORTED;
}
