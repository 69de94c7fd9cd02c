#include "schedule_collection.h"

#include "catalogue.h"
#include "cleanup_settings.h"
#include "contracts/event_log.h"
#include "install_directory.h"
#include "ticket_decryption.h"

#include <new>

namespace {

constexpr int32_t SCHEDULE_DATA_MALFORMED = static_cast<int32_t>(0x8004021A);
constexpr int MAX_FIELDS = 23;
constexpr int REFERENCE_FIELD = 22;
// DecryptTail's own result when the ciphertext could not be copied out;
// the decryption itself never returns it.
constexpr int32_t COPY_NO_MEMORY = -2;

struct ScheduleFile {
    const char* path;  // below the installation directory
    UINT failureMessage;
};

// In reading order.
const ScheduleFile scheduleFiles[] = {
    {"\\Master\\LPQ\\Schedule.csv", 7},
    {"\\Master\\LPN\\Schedule.csv", 6},
    {"\\Master\\HMX2\\Schedule.csv", 8},
};

// Running out of memory ends the run through the driver's exception handler,
// which reports the last error.
[[noreturn]] void RunOutOfMemory() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    throw std::bad_alloc();
}

void ReleaseList(char** list, int32_t count) {
    for (int32_t i = 0; i < count; ++i) CoTaskMemFree(list[i]);
    CoTaskMemFree(list);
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
    WriteEventLog(1, LoadMessage(13), static_cast<unsigned>(code));
    return code;
}

}  // namespace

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

int32_t CollectScheduleReferences(char*** list, int32_t* count) {
    char* installDir = nullptr;
    LSTATUS rc = ReadInstallDirectory("SOFTWARE\\KELDA\\SuiteBase", "INSTALLDIR", "INSTALLDIR", &installDir);
    if (rc == ERROR_NOT_ENOUGH_MEMORY) RunOutOfMemory();
    if (rc != ERROR_SUCCESS) {
        WriteEventLog(1, LoadMessage(15), static_cast<unsigned>(rc));
        return rc;
    }
    size_t dirLength = strlen(installDir);

    char** references = nullptr;
    int32_t found = 0;
    FILE* file = nullptr;
    char* line = nullptr;
    try {
        for (const ScheduleFile& schedule : scheduleFiles) {
            char path[MAX_PATH] = {};
            size_t nameLength = strlen(schedule.path);
            if (dirLength + nameLength + 1 > sizeof path) {
                // The path would not fit: the file is not read rather than a
                // cut path being opened.
                WriteEventLog(1, LoadMessage(15), static_cast<unsigned>(INSTALL_PATH_TOO_LONG));
                continue;
            }
            memcpy(path, installDir, dirLength);
            memcpy(path + dirLength, schedule.path, nameLength + 1);

            // Binary mode: text mode on Windows would end reading at a Ctrl-Z
            // byte; the carriage return before a line feed belongs to no field.
            file = fopen(path, "rb");
            if (file == nullptr) continue;  // a missing schedule file is no error
            bool failed = false;
            for (;;) {
                int32_t end = ReadScheduleLine(file, &line);
                // A last line without a line feed is a record like any other.
                if (line != nullptr) {
                    char* fields[MAX_FIELDS];
                    if (SplitFields(line, MAX_FIELDS, fields) < MAX_FIELDS) {
                        failed = true;
                    } else if (fields[REFERENCE_FIELD][0] != '\0') {
                        const char* field = fields[REFERENCE_FIELD];
                        int32_t plainLength = 0;
                        char* reference = nullptr;
                        if (DecodeScheduleLine(field, static_cast<int32_t>(strlen(field)), &plainLength,
                                               &reference) != 0) {
                            failed = true;
                        } else {
                            size_t referenceLength = strlen(reference);
                            char** grown = static_cast<char**>(
                                CoTaskMemRealloc(references, sizeof(char*) * (static_cast<size_t>(found) + 1)));
                            char* entry = grown ? static_cast<char*>(CoTaskMemAlloc(referenceLength + 1)) : nullptr;
                            if (grown != nullptr) references = grown;
                            if (entry == nullptr) {
                                free(reference);
                                RunOutOfMemory();
                            }
                            memcpy(entry, reference, referenceLength + 1);
                            references[found++] = entry;
                            free(reference);
                        }
                    }
                    free(line);
                    line = nullptr;
                }
                if (end == -1) break;
            }
            fclose(file);
            file = nullptr;
            if (failed) WriteEventLog(1, LoadMessage(schedule.failureMessage));
        }
    } catch (...) {
        DWORD error = GetLastError();
        if (file != nullptr) fclose(file);
        free(line);
        free(installDir);
        ReleaseList(references, found);
        SetLastError(error);
        throw;
    }
    free(installDir);
    *list = references;
    *count = found;
    return 0;
}
