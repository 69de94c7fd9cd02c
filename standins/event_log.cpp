// Stand-in for the suite's event log library: each entry is one line
// appended to "<program>.log" in the suite's log directory (the registry
// value LogRoot), with a time stamp, the program, the kind or event id and
// the entry's text, its bytes unchanged. When LogRoot cannot be read or the
// file cannot be opened, the line goes to standard error instead.
#include "contracts/event_log.h"

#include "common/owned_handles.h"
#include "common/registry.h"
#include "common/time_stamp.h"

#include <cstdarg>
#include <string>

namespace {

char programName[64] = "Expirex";

bool ReadLogRoot(Path& root) {
    RegistryStep failedStep = RegistryStep::OpenKey;
    return ReadRegistryPath("SOFTWARE\\KELDA\\SuiteBase\\Common\\Log", "LogRoot", root, failedStep) == ERROR_SUCCESS &&
           !root.IsEmpty();
}

// Standard error is a text stream on Windows: the line feed goes out as CR
// LF there. Elsewhere nothing translates it, so the line brings its own CR.
#ifdef _WIN32
const char STANDARD_ERROR_LINE_END[] = "\n";
#else
const char STANDARD_ERROR_LINE_END[] = "\r\n";
#endif

void AppendEntry(const char* program, const std::string& fields) {
    std::string line = std::string(LocalTimeStamp().text) + "\t" + program + "\t" + fields;
    Path path;
    if (ReadLogRoot(path) && path.Append("\\", program, ".log")) {
        OwnedFile file(fopen(path.Text(), "ab"));
        if (file.IsOpen()) {
            // Unbuffered: the entry goes out in one write, and a write cut
            // short (a full disk) is known at once, with what reached the
            // file.
            setvbuf(file.Get(), nullptr, _IONBF, 0);
            std::string entry = line + "\r\n";
            size_t written = fwrite(entry.data(), 1, entry.size(), file.Get());
            if (written == entry.size()) {
                if (file.Close()) return;
            } else if (written > 0) {
                // The part that was written is taken back, so that the file
                // ends where it ended and the next entry starts a line of its
                // own rather than being glued to half of this one.
                long end = ftell(file.Get());
                if (end >= static_cast<long>(written)) _chsize(_fileno(file.Get()), end - static_cast<long>(written));
            }
        }
    }
    line += STANDARD_ERROR_LINE_END;
    fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

extern "C" void SUITE_CALL InitEventLog(HMODULE module) {
    // The log is named after the program's executable, first letter in upper
    // case as the suite names its programs ("expirex" writes Expirex.log).
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    std::string name(base);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    if (name.empty() || name.size() >= sizeof programName) return;
    if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
    memcpy(programName, name.c_str(), name.size() + 1);
}

extern "C" void WriteEventLog(int kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    AppendEntry(programName, "kind " + std::to_string(kind) + "\t" + text);
}

extern "C" int SUITE_CALL WriteEventRecord(DWORD eventId, int category, int type, DWORD code, int reserved,
                                const char* emptyText, const char* computerName,
                                const char* sourceFile, int line, const char* text) {
    (void)category;
    (void)type;
    (void)reserved;
    (void)emptyText;
    char codeText[16];
    snprintf(codeText, sizeof codeText, "0x%08x", static_cast<unsigned>(code));
    const char* source = sourceFile && *sourceFile ? sourceFile : "Hostcare";
    AppendEntry(source, "event " + std::to_string(eventId) + "\tcode " + codeText + "\t" + source +
                            ":" + std::to_string(line) + "\t" + (computerName ? computerName : "") +
                            "\t" + (text ? text : ""));
    return 0;
}
