#include "report_file.h"

#include "common/owned_handles.h"
#include "common/registry.h"

LSTATUS ReportPath(const char* name, Path& path) {
    RegistryStep failedStep = RegistryStep::OpenKey;
    LSTATUS rc = ReadRegistryPath("SOFTWARE\\KELDA\\SuiteBase\\Common\\Log", "LogRoot", path, failedStep);
    if (rc != ERROR_SUCCESS) return rc;
    return path.Append("\\", name) ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
}

namespace {

DWORD WriteWhole(const Path& path, const std::string& text) {
    OwnedHandle file(CreateFileA(path.Text(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    if (!file.IsOpen()) return GetLastError();
    DWORD written = 0;
    if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return GetLastError();
    if (written != text.size()) return ERROR_WRITE_FAULT;
    if (!FlushFileBuffers(file.Get())) return GetLastError();
    if (!file.Close()) return GetLastError();
    return 0;
}

// A replacement refused with access denied is tried this often, this far
// apart.
const int REPLACE_ATTEMPTS = 5;
const DWORD REPLACE_RETRY_MS = 100;

}  // namespace

DWORD ReplaceReportFile(const Path& path, const std::string& text) {
    // The temporary file is this process's own: two runs at once each write
    // theirs, and the one that ends last leaves its report.
    Path temporary = path;
    if (!temporary.Append(".") || !temporary.AppendNumber(GetCurrentProcessId()) || !temporary.Append(".tmp"))
        return ERROR_FILENAME_EXCED_RANGE;
    DWORD error = WriteWhole(temporary, text);
    // Windows refuses a replacement with access denied while another run
    // replaces the same report: that refusal passes in a moment, so it is
    // tried again a few times before the report counts as not written.
    for (int attempt = 0; error == 0; ++attempt) {
        if (MoveFileExA(temporary.Text(), path.Text(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED || attempt + 1 == REPLACE_ATTEMPTS) break;
        error = 0;
        Sleep(REPLACE_RETRY_MS);
    }
    if (error != 0) DeleteFileA(temporary.Text());
    return error == 0 ? 0 : error;
}

void AddReportLine(std::string& text, const char* key, const std::string& value) {
    text += key;
    text += '=';
    for (char c : value) text += c == '\r' || c == '\n' ? ' ' : c;
    text += "\r\n";
}
