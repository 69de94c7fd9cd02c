/*
 * Implements the attribute list that StartElement hands to the callback, the parser fields both
 * back ends share, and the out-of-line notifications of SaxDriver. Each notification other than
 * character data first flushes any collected text, so Characters arrives before the next event.
 * Its result then goes through Note, where a false answer marks the parse aborted. Restart clears
 * the depth, the collected text and the abort flag, so one driver can serve parse after parse.
 */
#include "sax_parser_driver.h"

// ---- QXML_AttributeList -------------------------------------------------

namespace {
const WCHAR emptyText[1] = {0};
}

// A negative count means no attributes; texts holds each name at an even index and its value at
// the following odd one.
QXML_AttributeList::QXML_AttributeList(const WCHAR* const* texts, int32_t count)
    : texts_(texts), count_(count < 0 ? 0 : count), current_(0) {}

void QXML_AttributeList::SetTop() { current_ = 0; }

const WCHAR* QXML_AttributeList::GetCurrentName() const {
    return current_ < count_ ? texts_[2 * current_] : emptyText;
}

const WCHAR* QXML_AttributeList::GetCurrentValue() const {
    return current_ < count_ ? texts_[2 * current_ + 1] : emptyText;
}

// With count 2, the first call moves to 1 and returns true, the second moves to 2 and returns
// false; later calls stay at 2 and return false.
bool QXML_AttributeList::SetNext() {
    if (current_ >= count_) return false;
    ++current_;
    return current_ < count_;
}

// ---- QXML_SaxParser, the parts both back ends share ----------------------

QXML_SaxParser::QXML_SaxParser() : callback_(nullptr) {}

QXML_SaxParser::~QXML_SaxParser() = default;

void QXML_SaxParser::SetCallBackClass(QXML_SaxCallback* callback) { callback_ = callback; }

// ---- SaxDriver ------------------------------------------------------------

namespace qxml {

void SaxDriver::Restart(QXML_SaxCallback* callback) {
    callback_ = callback;
    depth_ = 0;
    text_.Clear();
    aborted_ = false;
}

bool SaxDriver::StartDocument() { return Note(callback_->StartDocument(0)); }

bool SaxDriver::EndDocument() {
    if (!FlushText()) return false;
    return Note(callback_->EndDocument(0));
}

bool SaxDriver::Comment(const WCHAR* text) {
    if (!FlushText()) return false;
    return Note(callback_->Comment(text, depth_));
}

bool SaxDriver::ProcessingInstruction(const WCHAR* target, const WCHAR* data) {
    if (!FlushText()) return false;
    return Note(callback_->ProcessingInstruction(target, data, depth_));
}

void SaxDriver::AppendText(const WCHAR* text, size_t length) {
    if (depth_ > 0) text_.Append(text, length);
}

// When the flushed text's notification asks to stop, neither Error nor FatalError is sent.
void SaxDriver::Fail(const WCHAR* message, int32_t line, int32_t column, int32_t code) {
    if (!FlushText()) return;
    callback_->Error(message, depth_);
    callback_->FatalError(line, column, code, depth_);
}

}  // namespace qxml
