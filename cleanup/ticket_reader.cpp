#include "ticket_reader.h"

#include "common/owned_handles.h"
#include "ticket_decryption.h"

#include <climits>
#include <iterator>
#include <memory>

namespace {

// The element names on the path of a property's <void> element,
// java/object/void, and its attribute naming the property; compared in
// UTF-16 as the parser delivers them.
const WCHAR javaElement[] = {'j', 'a', 'v', 'a', 0};
const WCHAR objectElement[] = {'o', 'b', 'j', 'e', 'c', 't', 0};
const WCHAR voidElement[] = {'v', 'o', 'i', 'd', 0};
const WCHAR* const propertyElementPath[] = {javaElement, objectElement, voidElement};
const WCHAR propertyAttribute[] = {'p', 'r', 'o', 'p', 'e', 'r', 't', 'y', 0};

// The error of a conversion that failed; never 0, so that it marks the failure.
DWORD ConversionError() {
    DWORD error = GetLastError();
    return error != 0 ? error : ERROR_NO_UNICODE_TRANSLATION;
}

// Whole text to the ANSI code page, however many bytes its characters take,
// into ansi (its storage reused). One call into room enough for any code
// page (three bytes per UTF-16 unit at most), on the stack for a short text,
// most of a ticket's, so that the room itself takes no allocation; a text
// too long for that asks for its size first. Returns 0, or the error of a
// conversion that failed (ansi then empty).
DWORD AssignAnsi(const WCHAR* text, std::string& ansi) {
    size_t units = 0;
    while (text[units] != 0) ++units;
    constexpr size_t shortUnits = 64;
    if (units > 0 && units <= shortUnits) {
        char narrow[3 * shortUnits];
        int size = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), narrow, static_cast<int>(3 * units),
                                       nullptr, nullptr);
        ansi.assign(narrow, size > 0 ? static_cast<size_t>(size) : 0);
        return size > 0 ? 0 : ConversionError();
    }
    int length = units <= INT_MAX / 3 ? static_cast<int>(units) : -1;
    int capacity = length >= 0 ? 3 * length : WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (units == 0 || capacity <= 0) {
        ansi.clear();
        return units == 0 ? 0 : ConversionError();
    }
    ansi.resize(static_cast<size_t>(capacity));
    int size = WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), capacity, nullptr, nullptr);
    DWORD error = size > 0 ? 0 : ConversionError();
    if (length < 0 && size > 0) --size;  // the terminator was converted too
    ansi.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return error;
}

bool IsBlank(WCHAR c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool SameText(const WCHAR* a, const WCHAR* b) {
    for (; *a == *b; ++a, ++b)
        if (*a == 0) return true;
    return false;
}

// The path state of an element named name whose parent's path is in state
// parent: an empty name adds nothing to the path, the next of java, object
// and void takes it one further, any other name ends the match for good.
uint8_t PathStep(uint8_t parent, const WCHAR* name) {
    if (name[0] == 0 || parent == TicketPropertyCollector::pathDiverged) return parent;
    if (parent < std::size(propertyElementPath) && SameText(name, propertyElementPath[parent])) return parent + 1;
    return TicketPropertyCollector::pathDiverged;
}

}  // namespace

bool TicketPropertyCollector::StartDocument(int32_t) {
    depth = 0;
    elementPath.clear();  // none of an earlier parse counts
    currentPropertyName.clear();
    conversionError = 0;
    Recycle(collectedProperties);  // left by a parse that ended in an exception
    return true;
}

void TicketPropertyCollector::Recycle(TicketProperties& properties) {
    // A ticket has a handful of properties with short texts; more, or larger,
    // are not kept from one ticket to the next.
    constexpr size_t keptEntries = 16;
    constexpr size_t keptTextSize = 256;
    while (!properties.empty()) {
        TicketProperties::node_type entry = properties.extract(properties.begin());
        if (spareEntries.size() < keptEntries && entry.key().capacity() <= keptTextSize &&
            entry.mapped().capacity() <= keptTextSize)
            spareEntries.push_back(std::move(entry));
    }
}

void TicketPropertyCollector::NoteConversion(DWORD error) {
    if (conversionError == 0) conversionError = error;
}

bool TicketPropertyCollector::StartElement(const WCHAR* name, QXML_AttributeList* attributes, int32_t) {
    ++depth;
    if (depth <= 0) return true;  // ends without starts: no path to keep
    // The parent is open, so its entry is current; the element's own entry
    // replaces a stale one or is added.
    size_t entry = static_cast<size_t>(depth) - 1;
    uint8_t state = PathStep(entry > 0 ? elementPath[entry - 1] : 0, name);
    if (entry < elementPath.size()) elementPath[entry] = state;
    else elementPath.push_back(state);
    if (state == std::size(propertyElementPath)) TakePropertyName(attributes);
    return true;
}

void TicketPropertyCollector::TakePropertyName(QXML_AttributeList* attributes) {
    currentPropertyName.clear();
    if (attributes == nullptr) return;
    attributes->SetTop();
    bool found = SameText(attributes->GetCurrentName(), propertyAttribute);
    while (!found && attributes->SetNext()) found = SameText(attributes->GetCurrentName(), propertyAttribute);
    if (found) NoteConversion(AssignAnsi(attributes->GetCurrentValue(), currentPropertyName));
}

bool TicketPropertyCollector::EndElement(const WCHAR*, int32_t) {
    --depth;
    return true;
}

bool TicketPropertyCollector::Characters(const WCHAR* text, int32_t) {
    // No property to take it, or blank text: nothing to convert. The blanks
    // are the same characters before and after conversion.
    if (currentPropertyName.empty()) return true;
    const WCHAR* first = text;
    while (IsBlank(*first)) ++first;
    if (*first != 0) StoreValue(text);
    return true;
}

void TicketPropertyCollector::StoreValue(const WCHAR* text) {
    // The name is given up to the entry: it is cleared afterwards anyway.
    // Properties mostly come in the order of their names, so the last entry
    // is looked at first.
    auto property = collectedProperties.end();
    bool found = false;
    if (!collectedProperties.empty()) {
        int order = std::prev(property)->first.compare(currentPropertyName);
        if (order == 0) {
            --property;
            found = true;
        } else if (order > 0) {
            property = collectedProperties.lower_bound(currentPropertyName);
            found = property->first == currentPropertyName;
        }
    }
    if (!found) {
        if (spareEntries.empty()) {
            property = collectedProperties.emplace_hint(property, std::move(currentPropertyName), std::string());
        } else {
            TicketProperties::node_type entry = std::move(spareEntries.back());
            spareEntries.pop_back();
            entry.key().swap(currentPropertyName);
            property = collectedProperties.insert(property, std::move(entry));
        }
    }
    NoteConversion(AssignAnsi(text, property->second));
    currentPropertyName.clear();
}

int32_t ReadTicketFile(const char* path, unsigned char** plain) {
    OwnedFile file(fopen(path, "rb"));
    if (!file.IsOpen()) return -1;
    struct _stat status;
    // A size that the decryption cannot take (or a failed status) counts as
    // a file that cannot be read whole.
    if (_fstat(_fileno(file.Get()), &status) != 0 || status.st_size < 0 || status.st_size > INT32_MAX - 8)
        return -2;
    size_t size = static_cast<size_t>(status.st_size);
    std::unique_ptr<unsigned char, decltype(&free)> data(static_cast<unsigned char*>(malloc(size > 0 ? size : 1)),
                                                         &free);
    if (data == nullptr || fread(data.get(), 1, size, file.Get()) < size) return -2;
    file.Close();  // not held while the text is decrypted
    int32_t plainLength = 0;
    return DecryptTicketData(data.get(), static_cast<int32_t>(size), plain, &plainLength);
}

namespace {

// The properties of a ticket whose file was read with this result (and
// plain text, released here); see ReadTicketProperties.
int32_t CollectProperties(int32_t result, unsigned char* plain, TicketProperties& properties) {
    std::unique_ptr<unsigned char, decltype(&free)> plainText(plain, &free);
    if (result != 0) return result;

    // One collector per thread serves every ticket, so that the storage of
    // one ticket's properties serves the next; each parse starts it afresh.
    static thread_local TicketPropertyCollector collector;
    QXML_SaxParser parser;
    parser.SetCallBackClass(&collector);
    // The document ends at the first NUL; the parse's own result is not used:
    // a broken document yields what was collected before the break.
    DWORD length = static_cast<DWORD>(strlen(reinterpret_cast<const char*>(plain)));
    parser.StartParse(plain, length, nullptr, nullptr);
    // A name or value that could not be converted leaves no ticket to judge:
    // an empty key would match no reference.
    if (collector.conversionError != 0) {
        collector.Recycle(collector.collectedProperties);
        return static_cast<int32_t>(collector.conversionError);
    }
    // The caller's earlier entries become spare ones.
    properties.swap(collector.collectedProperties);
    collector.Recycle(collector.collectedProperties);
    return result;
}

}  // namespace

int32_t ReadTicketProperties(const char* path, TicketProperties& properties) {
    unsigned char* plain = nullptr;
    int32_t result = ReadTicketFile(path, &plain);
    return CollectProperties(result, plain, properties);
}

int32_t ReadOpenTicketFile(HANDLE file, uint64_t size, unsigned char** plain) {
    if (size > INT32_MAX - 8) return -2;
    std::unique_ptr<unsigned char, decltype(&free)> data(static_cast<unsigned char*>(malloc(size > 0 ? size : 1)),
                                                         &free);
    DWORD read = 0;
    if (data == nullptr || !ReadFile(file, data.get(), static_cast<DWORD>(size), &read, nullptr) || read < size)
        return -2;
    int32_t plainLength = 0;
    return DecryptTicketData(data.get(), static_cast<int32_t>(size), plain, &plainLength);
}

int32_t ReadOpenTicketProperties(HANDLE file, uint64_t size, TicketProperties& properties) {
    unsigned char* plain = nullptr;
    int32_t result = ReadOpenTicketFile(file, size, &plain);
    return CollectProperties(result, plain, properties);
}
