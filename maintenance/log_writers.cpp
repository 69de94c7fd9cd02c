// Status records and event log entries of Hostcare, and its registry readers.
#include "log_writers.h"

#include "night_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/time_stamp.h"
#include "contracts/event_log.h"
#include "messages.h"
#include "registry_readers.h"

namespace {

const size_t LINE_STEP = 1024;
const char STATUS_FILE_NAME[] = "\\Hostcare.csv";

// The longest start of text that holds at most limit bytes and ends on a
// character boundary of code page 932.
size_t characterCut(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t at = 0;
    while (at < limit) {
        size_t step = IsDBCSLeadByteEx(SHIFT_JIS_CODE_PAGE, static_cast<BYTE>(text[at])) ? 2 : 1;
        if (at + step > limit) break;
        at += step;
    }
    return at;
}

// The name of generation n of the status file (0: the file itself); false
// when it does not fit a path.
bool generationName(const Path& fileName, uint32_t n, Path& name) {
    name = fileName;
    return n == 0 || (name.Append(".") && name.AppendNumber(n));
}

}  // namespace

// ---- The status record writer -----------------------------------------------------

StatusLogFile::StatusLogFile(const Path& fileName, uint64_t rotationBytes, uint32_t generation, bool rotate)
    : fileName_(fileName),
      rotationBytes_(rotationBytes),
      generation_(generation > STATUS_MAX_GENERATIONS ? STATUS_MAX_GENERATIONS : generation),
      rotate_(rotate),
      line_(static_cast<char*>(malloc(LINE_STEP))),
      length_(0),
      capacity_(line_ ? LINE_STEP : 0) {}

StatusLogFile::~StatusLogFile() {
    close();
    free(line_);
}

void StatusLogFile::close() { file_.Close(); }

bool StatusLogFile::open() {
    *file_.Receive() = CreateFileA(fileName_.Text(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!file_.IsOpen()) return false;
    LONG high = 0;
    DWORD low = SetFilePointer(file_.Get(), 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        close();
        return false;
    }
    end_ = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
    return true;
}

// Sets the file back to its length before the record's write, so that a
// record cut short leaves nothing behind: neither half a character nor a
// line that the next record would be glued onto.
void StatusLogFile::takeBack() {
    LONG high = static_cast<LONG>(end_ >> 32);
    DWORD low = SetFilePointer(file_.Get(), static_cast<LONG>(end_ & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR) SetEndOfFile(file_.Get());
}

// Grows the line in steps of 1024 bytes until more bytes (and a terminator)
// fit.
bool StatusLogFile::reserve(size_t more) {
    size_t needed = length_ + more + 1;
    if (needed <= capacity_) return true;
    size_t capacity = capacity_;
    while (capacity < needed) capacity += LINE_STEP;
    char* grown = static_cast<char*>(realloc(line_, capacity));
    if (grown == nullptr) return false;
    line_ = grown;
    capacity_ = capacity;
    return true;
}

// One field: the text in double quotes, its own double quotes doubled, and a
// comma.
bool StatusLogFile::addField(const char* text) {
    if (text == nullptr) text = "";
    size_t size = 3;
    for (const char* p = text; *p; ++p) size += *p == '"' ? 2 : 1;
    if (!reserve(size)) return false;
    line_[length_++] = '"';
    for (const char* p = text; *p; ++p) {
        line_[length_++] = *p;
        if (*p == '"') line_[length_++] = '"';
    }
    line_[length_++] = '"';
    line_[length_++] = ',';
    line_[length_] = '\0';
    return true;
}

bool StatusLogFile::append(const char* message, DWORD code, const char* detail) {
    if (line_ == nullptr || !file_.IsOpen()) return false;
    length_ = 0;
    TimeStamp stamp = LocalTimeStamp();
    char codeText[16];
    snprintf(codeText, sizeof codeText, "0x%08x", static_cast<unsigned>(code));
    if (!addField(stamp.text) || !addField(message) || !addField(codeText) || !addField(detail) || !reserve(2))
        return false;
    line_[length_++] = '\r';
    line_[length_++] = '\n';
    // A record is written whole or not at all.
    DWORD written = 0;
    if (!WriteFile(file_.Get(), line_, static_cast<DWORD>(length_), &written, nullptr) || written != length_) {
        takeBack();
        close();
        return false;
    }
    return true;
}

void StatusLogFile::rotateIfDue() {
    if (!file_.IsOpen()) return;
    DWORD high = 0;
    DWORD low = GetFileSize(file_.Get(), &high);
    close();
    if (!rotate_ || (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)) return;
    uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (size <= rotationBytes_) return;

    // Every generation's name must fit a path, or the file is not rotated
    // (it grows on, and no record is lost).
    Path older, younger;
    if (generation_ >= 2 && !generationName(fileName_, generation_ - 1, older)) return;

    // The current file must be able to move before any generation is
    // touched: while a reader holds it without delete sharing (an editor, a
    // log collector) it cannot be renamed, and every record would drop one
    // more generation. The proof is an open for deletion that shares
    // everything; held until the file itself moves, it also keeps out readers
    // that would not let it move. Without it the file grows on, and every
    // generation stays as it is.
    OwnedHandle mover;
    if (generation_ >= 2) {
        *mover.Receive() = CreateFileA(fileName_.Text(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!mover.IsOpen()) return;
    }

    // The lowest missing generation (a gap left by a rotation that was cut
    // off, or by an administrator) takes the file above it: the files below
    // it move down one place each and nothing is dropped. Only without a gap
    // is the oldest kept generation dropped to make room. A generation that
    // cannot be looked at ends the rotation. A move that fails for a file
    // that is there ends the rotation and keeps the current file as it is:
    // going on would drop a generation, and emptying the current file would
    // lose its records. The names of younger generations are no longer than
    // the oldest's, so they fit.
    uint32_t oldest = generation_ >= 2 ? generation_ - 1 : 0;
    uint32_t gap = oldest;
    for (uint32_t n = 1; n < oldest; ++n) {
        if (!generationName(fileName_, n, younger)) return;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(younger.Text(), GetFileExInfoStandard, &data)) continue;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return;
        gap = n;
        break;
    }
    for (uint32_t n = gap; n >= 1; --n) {
        if (!generationName(fileName_, n, older) || !generationName(fileName_, n - 1, younger)) return;
        if (n == oldest) DeleteFileA(older.Text());
        if (n == 1) mover.Close();  // the move opens the file itself
        if (!MoveFileA(younger.Text(), older.Text()) && GetLastError() != ERROR_FILE_NOT_FOUND) return;
    }

    OwnedHandle fresh(CreateFileA(fileName_.Text(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

namespace {

bool reportsToStandardError = false;

}  // namespace

void sendReportsToStandardError() { reportsToStandardError = true; }

void writeStatusRecord(int rotSize, int generation, const char* message, DWORD code, const char* detail) {
    noteNightRecord(message, code, detail);
    if (reportsToStandardError) {
        fprintf(stderr, "record\t%s\t0x%08x\t%s\n", message ? message : "", static_cast<unsigned>(code),
                detail ? detail : "");
        return;
    }
    // LogRoot is read afresh for every record; a path that would not fit
    // cannot be opened, and no record is written.
    Path path;
    if (readRegistryPath(LOG_SETTINGS_KEY, "LogRoot", path) != REGISTRY_OK) return;
    if (!path.Append(STATUS_FILE_NAME)) return;

    bool known = rotSize != STATUS_ROTATION_UNKNOWN && generation != STATUS_ROTATION_UNKNOWN;
    uint64_t rotationBytes = static_cast<uint64_t>(static_cast<uint32_t>(rotSize)) * 1000;
    StatusLogFile writer(path, rotationBytes, static_cast<uint32_t>(generation), known);
    if (!writer.open()) return;
    if (!writer.append(message, code, detail)) return;
    writer.rotateIfDue();
}

// ---- Event log entries ----------------------------------------------------------

void writeEventLogEntry(DWORD eventId, DWORD code, int location, const char* sourceName, const char* text) {
    if (reportsToStandardError) {
        fprintf(stderr, "event\t%u\t0x%08x\t%d\t%s\n", static_cast<unsigned>(eventId), static_cast<unsigned>(code),
                location, text ? text : "");
        return;
    }
    char computerName[256];
    memset(computerName, 0, sizeof computerName);
    DWORD size = sizeof computerName;
    if (!GetComputerNameA(computerName, &size)) computerName[0] = '\0';

    static const char prefix[] = "Hostcare<< ";
    const size_t prefixLength = sizeof prefix - 1;
    if (text == nullptr) text = "";
    size_t textLength = strlen(text);
    char entry[EVENT_TEXT_LIMIT + 1];
    memcpy(entry, prefix, prefixLength);
    size_t total = prefixLength + textLength;
    if (total > EVENT_TEXT_LIMIT) {
        // Cut on a character boundary: half a character would end the entry
        // in a stray lead byte.
        size_t room = EVENT_TEXT_LIMIT - prefixLength;
        textLength = characterCut(text, textLength, room);
    }
    memcpy(entry + prefixLength, text, textLength);
    entry[prefixLength + textLength] = '\0';

    WriteEventRecord(eventId, 5, 2, code, 0, "", computerName, sourceName, location, entry);
}
