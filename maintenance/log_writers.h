// Hostcare's two report channels: status records appended to "Hostcare.csv" in the suite's log directory (rotated by size
// into numbered generations), and event log entries through the suite's
// event log library.
#pragma once

#include <climits>
#include <cstdint>

#include "common/owned_handles.h"
#include "common/path.h"
#include "platform/winapi.h"

// The three event ids of Hostcare, and its source name.
const DWORD EVENT_ID_INFORMATION = 1090999;
const DWORD EVENT_ID_WARNING = 1100012;
const DWORD EVENT_ID_FAILURE = 50050001;
#define HOSTCARE_SOURCE_NAME "Hostcare"

// Passed as rotSize or generation while that setting is still unknown (the
// records written while RotSize or Generation are being read): the record is
// appended and the file is not rotated. As a RotSize, 0x80000000 thousand
// bytes is never reached anyway.
const int STATUS_ROTATION_UNKNOWN = INT_MIN;

// The most generations kept: the current file and .1 to .99. A larger
// Generation counts as this.
const uint32_t STATUS_MAX_GENERATIONS = 100;

// Event log entries are cut to this many bytes, never inside a character.
const size_t EVENT_TEXT_LIMIT = 2047;

// Sends the status records and event entries of the rest of the process to
// standard error, one line each, instead of Hostcare.csv and the event log:
// a look at tonight's night must leave no trace where monitoring reads.
void sendReportsToStandardError();

// Appends one status record (time stamp, message, code as "0x%08x", detail)
// to <LogRoot>\Hostcare.csv and rotates the file when it has grown beyond
// rotSize thousand bytes, keeping generation files. Reports nothing; a record
// that cannot be written is lost quietly.
void writeStatusRecord(int rotSize, int generation, const char* message, DWORD code,
                       const char* detail);

// Writes one event log entry: "Hostcare<< " and the text, with the event id,
// code, source name and location number, through WriteEventRecord.
void writeEventLogEntry(DWORD eventId, DWORD code, int location, const char* sourceName,
                        const char* text);

// The writer of one status record: opens the file, assembles and appends the
// line, rotates the file when it is due, and closes it again.
class StatusLogFile {
public:
    // rotationBytes 0 rotates after every record; rotate false never rotates.
    StatusLogFile(const Path& fileName, uint64_t rotationBytes, uint32_t generation, bool rotate);
    ~StatusLogFile();
    StatusLogFile(const StatusLogFile&) = delete;
    StatusLogFile& operator=(const StatusLogFile&) = delete;

    // Opens (creating) the file for appending; false when it cannot be opened.
    bool open();
    // Assembles the record's line and writes it with one write; false when
    // the write failed, the file then set back to its length before it.
    bool append(const char* message, DWORD code, const char* detail);
    // Rotates the file when it has grown beyond the rotation size, and
    // closes it.
    void rotateIfDue();

private:
    bool addField(const char* text);
    bool reserve(size_t more);
    void takeBack();
    void close();

    OwnedHandle file_;
    uint64_t end_ = 0;  // the file's length before the record
    const Path& fileName_;
    uint64_t rotationBytes_;
    uint32_t generation_;
    bool rotate_;
    char* line_;
    size_t length_;
    size_t capacity_;
};
