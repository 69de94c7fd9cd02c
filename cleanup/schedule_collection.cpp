#include "schedule_collection.h"

#include "catalogue.h"
#include "cleanup_settings.h"
#include "common/owned_handles.h"
#include "common/registry.h"
#include "common/result_codes.h"
#include "contracts/text_utilities.h"
#include "ticket_decryption.h"

#include <cerrno>
#include <memory>
#include <new>

namespace {

constexpr int32_t SCHEDULE_DATA_MALFORMED = static_cast<int32_t>(SUITE_ERR_MISSING_OR_MALFORMED);
constexpr int MAX_FIELDS = 23;
constexpr int REFERENCE_FIELD = 22;
// DecryptTail's own result when the ciphertext could not be copied out;
// the decryption itself never returns it.
constexpr int32_t COPY_NO_MEMORY = -2;
// A schedule file that is there but could not be read, with its path.
const char SCHEDULE_FILE_UNREADABLE[] = "The schedule file could not be read.[%s]";

struct ScheduleFile {
    const char* path;  // below the installation directory
    UINT failureMessage;
};

// In reading order.
const ScheduleFile scheduleFiles[] = {
    {"\\Master\\LPQ\\Schedule.csv", MSG_LPQ_SCHEDULES_FAILED},
    {"\\Master\\LPN\\Schedule.csv", MSG_LPN_SCHEDULES_FAILED},
    {"\\Master\\HMX2\\Schedule.csv", MSG_HMX2_SCHEDULES_FAILED},
};

// Running out of memory ends the run through the driver's exception handler,
// which reports the last error.
[[noreturn]] void RunOutOfMemory() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    throw std::bad_alloc();
}

// The schedule key type that the first byte of the layer-3 selector chooses.
int32_t SelectorKeyType(unsigned char first) {
    if (first == 'a' || first == 'o') return 2;
    if (first == 'l' || first == 'n') return 4;
    return 3;
}

// Where the bytes after the first NUL of a layer start, or -1 when the layer
// has no NUL.
int32_t AfterSeparator(const unsigned char* layer, int32_t length) {
    const void* nul = memchr(layer, 0, static_cast<size_t>(length));
    if (nul == nullptr) return -1;
    return static_cast<int32_t>(static_cast<const unsigned char*>(nul) - layer) + 1;
}

// Decrypts bytes [from, length) of a layer, copied out of it first.
// Returns the decryption's result; *plain may be handed out on failure too.
int32_t DecryptTail(const unsigned char* layer, int32_t from, int32_t length, int32_t keyType,
                    unsigned char** plain, int32_t* plainLength) {
    int32_t size = length - from;
    unsigned char* cipher = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
    if (cipher == nullptr) return COPY_NO_MEMORY;
    memcpy(cipher, layer + from, static_cast<size_t>(size));
    int32_t rc = DecryptScheduleData(cipher, size, plain, plainLength, keyType);
    free(cipher);
    return rc;
}

int32_t Fail(int32_t code) {
    LogMessage(LoadMessage(MSG_SCHEDULE_REFERENCE_FAILED), static_cast<unsigned>(code));
    return code;
}

}  // namespace

void ReleaseScheduleReferences(char** list, int32_t count) {
    for (int32_t i = 0; i < count; ++i) CoTaskMemFree(list[i]);
    CoTaskMemFree(list);
}

int32_t ReadScheduleLine(FILE* file, char** line) {
    *line = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    char* text = nullptr;
    int32_t result = -1;
    for (;;) {
        // Only the real end of the file ends reading: a 0xFF byte is text.
        int c = fgetc(file);
        if (c == EOF) break;
        if (IsDBCSLeadByte(static_cast<BYTE>(c))) continue;
        if (length + 1 >= capacity) {
            size_t grown = capacity == 0 ? 256 : capacity * 2;
            char* bigger = static_cast<char*>(realloc(text, grown));
            if (bigger == nullptr) {
                free(text);
                RunOutOfMemory();
            }
            text = bigger;
            capacity = grown;
        }
        text[length++] = static_cast<char>(c);
        if (c == '\n') {
            result = 0;
            break;
        }
    }
    if (length > 0) {
        char* out = static_cast<char*>(calloc(length + 1, 1));
        if (out == nullptr) {
            free(text);
            RunOutOfMemory();
        }
        memcpy(out, text, length);
        *line = out;
    }
    free(text);
    return result;
}

int32_t DecodeScheduleLine(const char* text, int32_t length, int32_t* plainLength, char** reference) {
    if (length == 0) return 2;

    int decodedCount = 0;
    unsigned char* decoded = nullptr;
    int decodeResult = DecodeTextToBytes(length, text, &decodedCount, &decoded);
    if (decodedCount <= 0) {
        if (decoded != nullptr) FreeDecodedBuffer(decoded);
        Fail(decodeResult);
        return -1;
    }

    // Layers 1 and 2: any bytes, a NUL, then the next layer's ciphertext.
    unsigned char* layer = decoded;
    int32_t layerLength = decodedCount;
    for (int step = 0; step < 2; ++step) {
        int32_t from = AfterSeparator(layer, layerLength);
        int32_t rc = SCHEDULE_DATA_MALFORMED;
        unsigned char* plain = nullptr;
        int32_t plainSize = 0;
        if (from >= 0 && from < layerLength) rc = DecryptTail(layer, from, layerLength, 1, &plain, &plainSize);
        if (layer != decoded) free(layer);
        if (rc != 0) {
            free(plain);
            FreeDecodedBuffer(decoded);
            if (rc == COPY_NO_MEMORY) RunOutOfMemory();
            return Fail(rc);
        }
        layer = plain;
        layerLength = plainSize;
    }

    // Layer 3: the selector, a NUL, one skipped byte, then the ciphertext of
    // the reference under the selector's key type.
    int32_t keyType = SelectorKeyType(layer[0]);
    int32_t from = AfterSeparator(layer, layerLength);
    int32_t rc = SCHEDULE_DATA_MALFORMED;
    unsigned char* plain = nullptr;
    int32_t plainSize = 0;
    // From the NUL on: the NUL, the skipped byte and at least one byte of ciphertext.
    if (from >= 0 && layerLength - (from - 1) >= 3)
        rc = DecryptTail(layer, from + 1, layerLength, keyType, &plain, &plainSize);
    free(layer);
    FreeDecodedBuffer(decoded);
    if (rc != 0) {
        free(plain);
        if (rc == COPY_NO_MEMORY) RunOutOfMemory();
        return Fail(rc);
    }
    *reference = reinterpret_cast<char*>(plain);
    *plainLength = plainSize;
    return 0;
}

namespace {

// Adds a copy of the reference to the list, both in COM task memory.
void AddReference(char**& references, int32_t& found, const char* reference) {
    size_t length = strlen(reference);
    char** grown = static_cast<char**>(CoTaskMemRealloc(references, sizeof(char*) * (static_cast<size_t>(found) + 1)));
    if (grown == nullptr) RunOutOfMemory();
    references = grown;
    char* entry = static_cast<char*>(CoTaskMemAlloc(length + 1));
    if (entry == nullptr) RunOutOfMemory();
    memcpy(entry, reference, length + 1);
    references[found++] = entry;
}

// Reads one schedule file's references into the list; false when a record
// could not be split or unwrapped. A missing file is no failure.
bool ReadScheduleFile(FILE* file, char**& references, int32_t& found) {
    bool failed = false;
    for (;;) {
        char* read = nullptr;
        int32_t end = ReadScheduleLine(file, &read);
        std::unique_ptr<char, decltype(&free)> line(read, &free);
        // A last line without a line feed is a record like any other.
        if (line != nullptr) {
            char* fields[MAX_FIELDS];
            if (SplitFields(line.get(), MAX_FIELDS, fields) < MAX_FIELDS) {
                failed = true;
            } else if (fields[REFERENCE_FIELD][0] != '\0') {
                const char* field = fields[REFERENCE_FIELD];
                int32_t plainLength = 0;
                char* plain = nullptr;
                if (DecodeScheduleLine(field, static_cast<int32_t>(strlen(field)), &plainLength, &plain) != 0) {
                    failed = true;
                } else {
                    std::unique_ptr<char, decltype(&free)> reference(plain, &free);
                    AddReference(references, found, reference.get());
                }
            }
        }
        if (end == -1) return !failed;
    }
}

}  // namespace

int32_t CollectScheduleReferences(char*** list, int32_t* count, bool* complete) {
    bool unused = true;
    bool& allRead = complete ? *complete : unused;
    allRead = true;
    Path installDir;
    RegistryStep failedStep = RegistryStep::OpenKey;
    LSTATUS rc = ReadInstallDirectory(installDir, failedStep);
    if (rc != ERROR_SUCCESS) {
        LogMessage(LoadMessage(MSG_INSTALL_PATH_ERROR), static_cast<unsigned>(rc));
        allRead = false;
        return rc;
    }

    char** references = nullptr;
    int32_t found = 0;
    try {
        for (const ScheduleFile& schedule : scheduleFiles) {
            Path path = installDir;
            if (!path.Append(schedule.path)) {
                // The path would not fit: the file is not read rather than a
                // cut path being opened.
                LogMessage(LoadMessage(MSG_INSTALL_PATH_ERROR), static_cast<unsigned>(ERROR_FILENAME_EXCED_RANGE));
                allRead = false;
                continue;
            }
            // Binary mode: text mode on Windows would end reading at a Ctrl-Z
            // byte; the carriage return before a line feed belongs to no field.
            OwnedFile file(fopen(path.Text(), "rb"));
            if (!file.IsOpen()) {
                // A missing schedule file is no error; one that is there but
                // cannot be opened (held by the scheduler without read
                // sharing, refused) may hold references.
                if (errno == ENOENT || errno == ENOTDIR) continue;
                LogMessage(SCHEDULE_FILE_UNREADABLE, path.Text());
                LogMessage(LoadMessage(schedule.failureMessage));
                allRead = false;
                continue;
            }
            bool read = ReadScheduleFile(file.Get(), references, found);
            bool readError = ferror(file.Get()) != 0;
            file.Close();
            if (readError) {
                LogMessage(SCHEDULE_FILE_UNREADABLE, path.Text());
                allRead = false;
            }
            if (!read || readError) LogMessage(LoadMessage(schedule.failureMessage));
        }
    } catch (...) {
        DWORD error = GetLastError();
        ReleaseScheduleReferences(references, found);
        SetLastError(error);
        throw;
    }
    *list = references;
    *count = found;
    return 0;
}
