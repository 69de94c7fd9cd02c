// Shared by both back ends of the parser stand-in (expat in the sandbox,
// XmlLite on Windows): turns the back end's events into the notifications of
// QXML_SaxCallback, keeping the depth and joining character data.
#pragma once

#include "contracts/sax_parser.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qxml {

using WideText = std::basic_string<WCHAR>;

// A UTF-16 text written in place: room is asked for, written into and then
// counted, with no fill of the room first. Its storage only grows, so that
// one buffer serves text after text.
class WideBuffer {
public:
    // Room for n more units (and a terminator) after the counted ones.
    WCHAR* Room(size_t n) {
        if (units_.size() < size_ + n + 1) units_.resize(std::max(2 * units_.size(), size_ + n + 1));
        return units_.data() + size_;
    }
    // Counts what was written into the room, up to end.
    void Grow(const WCHAR* end) { size_ = static_cast<size_t>(end - units_.data()); }
    void Append(const WCHAR* text, size_t n) { Grow(std::copy(text, text + n, Room(n))); }
    void Clear() { size_ = 0; }
    bool Empty() const { return size_ == 0; }
    // The text, NUL-terminated; valid until the buffer grows.
    const WCHAR* Text() {
        *Room(0) = 0;
        return units_.data();
    }

private:
    std::vector<WCHAR> units_;
    size_t size_ = 0;
};

class SaxDriver {
public:
    explicit SaxDriver(QXML_SaxCallback* callback) : callback_(callback) {}

    // Ready for a new parse that reports to callback; the text's storage is
    // kept.
    void Restart(QXML_SaxCallback* callback);

    // Each returns false when the parse must end: a notification said so.
    bool StartDocument();
    bool EndDocument();
    // attributes: count texts, name and value of each attribute in turn; an
    // element without attributes gets no list.
    bool StartElement(const WCHAR* name, const WCHAR* const* attributes, size_t count);
    bool EndElement(const WCHAR* name);
    bool Comment(const WCHAR* text);
    bool ProcessingInstruction(const WCHAR* target, const WCHAR* data);
    // Character data is collected until the next other notification, so that
    // a text arrives whole, however the back end cuts it. Outside the root
    // element there is no character data.
    void AppendText(const WCHAR* text, size_t length);
    // The same for a back end that converts into the collected text itself:
    // where to append, or null where character data is not collected.
    WideBuffer* TextToAppendTo() { return depth_ > 0 ? &text_ : nullptr; }
    // The parse ends on an error: collected text first, then Error and
    // FatalError.
    void Fail(const WCHAR* message, int32_t line, int32_t column, int32_t code);

    bool aborted() const { return aborted_; }

private:
    bool FlushText();
    bool Note(bool result) {
        if (!result) aborted_ = true;
        return result;
    }

    QXML_SaxCallback* callback_;
    int32_t depth_ = 0;
    WideBuffer text_;
    bool aborted_ = false;
};

// The notifications of every element and text, defined here so that a back
// end's handlers take them in without a call of their own.

inline bool SaxDriver::StartElement(const WCHAR* name, const WCHAR* const* attributes, size_t count) {
    if (!FlushText()) return false;
    ++depth_;
    if (count == 0) return Note(callback_->StartElement(name, nullptr, depth_));
    QXML_AttributeList list(attributes, static_cast<int32_t>(count / 2));
    return Note(callback_->StartElement(name, &list, depth_));
}

inline bool SaxDriver::EndElement(const WCHAR* name) {
    if (!FlushText()) return false;
    bool result = callback_->EndElement(name, depth_);
    --depth_;
    return Note(result);
}

inline bool SaxDriver::FlushText() {
    if (text_.Empty()) return true;
    // The text is delivered from where it was collected, whose storage then
    // serves the texts to come; it is gone afterwards, even when the
    // notification throws, so that no later notification delivers it again.
    struct Cleared {
        WideBuffer& text;
        ~Cleared() { text.Clear(); }
    } cleared{text_};
    return Note(callback_->Characters(text_.Text(), depth_));
}

}  // namespace qxml
