// A schedule record down to its ticket reference: the line reading, the
// fields, Base64 and every layer of field 23. The first byte of the input
// chooses its shape:
//  - odd: the rest is the bytes of a schedule file, read line by line;
//  - even: the rest gives the parts of one record, and the layers of its
//    field 23 are sealed from them here, so that the input reaches past the
//    ciphers: the fields before it, the texts before each layer's NUL, the
//    selector, the skipped byte, the reference, the parameter set of the
//    innermost layer and what follows the field.
// When such a record is sound (plain fields, separators in their places, the
// selector's own parameter set), its reference must come out unchanged.
#include "cleanup/schedule_collection.h"
#include "contracts/text_utilities.h"
#include "fuzz/fuzz_host.h"
#include "tools/sealing/sealing.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Reads every record of the file as the schedule collection does; the result
// of unwrapping the first record with a field 23, and its reference.
int32_t ReadRecords(const std::string& bytes, std::string& reference) {
    int32_t first = -1;
    bool seen = false;
    FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (file == nullptr) return first;  // an empty file
    for (;;) {
        char* read = nullptr;
        int32_t end = ReadScheduleLine(file, &read);
        std::unique_ptr<char, decltype(&free)> line(read, &free);
        if (line != nullptr) {
            char* fields[23];
            if (SplitFields(line.get(), 23, fields) >= 23 && fields[22][0] != '\0') {
                int32_t plainLength = 0;
                char* plain = nullptr;
                int32_t result =
                    DecodeScheduleLine(fields[22], static_cast<int32_t>(strlen(fields[22])), &plainLength, &plain);
                if (result == 0 && (plain == nullptr || plainLength < 0)) abort();
                if (!seen) {
                    seen = true;
                    first = result;
                    if (result == 0) reference = plain;
                }
                free(plain);
            }
        }
        if (end == -1) break;
    }
    fclose(file);
    return first;
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The input taken apart: bytes, texts each led by its length byte, and the
// rest.
struct Input {
    const uint8_t* next;
    size_t left;

    uint8_t Byte() {
        if (left == 0) return 0;
        --left;
        return *next++;
    }
    std::string Text(size_t longest) {
        size_t length = Byte() % (longest + 1);
        if (length > left) length = left;
        std::string text(reinterpret_cast<const char*>(next), length);
        next += length;
        left -= length;
        return text;
    }
    std::string Rest() {
        std::string rest(reinterpret_cast<const char*>(next), left);
        next += left;
        left = 0;
        return rest;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost();
    Input input{data, size};
    std::string reference;
    if (input.Byte() & 1) {
        ReadRecords(input.Rest(), reference);
        return 0;
    }
    bool plainFields = input.Byte() & 1;
    std::string lead = plainFields ? "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22," : input.Text(255);
    std::string outer = input.Text(32);
    std::string middle = input.Text(32);
    std::string selector = input.Text(16);
    char skipped = static_cast<char>(input.Byte());
    std::string wanted = input.Text(128);
    uint8_t setChoice = input.Byte() % 5;
    std::string tail = input.Rest();

    using sealing::ParameterSet;
    ParameterSet own = sealing::SelectorKeyType(selector);
    const ParameterSet sets[] = {own, ParameterSet::Schedule1, ParameterSet::Schedule2, ParameterSet::Schedule3,
                                 ParameterSet::Schedule4};
    ParameterSet innermost = sets[setChoice];
    std::string c3 = sealing::Seal(innermost, wanted + '\0');
    std::string c2 = sealing::Seal(ParameterSet::Schedule1, selector + '\0' + skipped + c3);
    std::string c1 = sealing::Seal(ParameterSet::Schedule1, middle + '\0' + c2);
    std::string field = sealing::Base64(outer + '\0' + c1);

    bool sound = plainFields && !HasNul(outer) && !HasNul(middle) && !HasNul(selector) && innermost == own &&
                 (tail.empty() || tail[0] == ',' || tail[0] == '\n' || tail.compare(0, 2, "\r\n") == 0);
    int32_t result = ReadRecords(lead + field + tail, reference);
    if (sound && (result != 0 || reference != std::string(wanted.c_str()))) abort();
    return 0;
}
