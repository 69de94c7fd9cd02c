// The library work that a sweep adds to the floor for each old auth ticket,
// whatever its own code: the ticket's key derivation and DES decryption
// (libgcrypt) and one parse of its document (expat) with no handlers. With
// it, sweep-floor-libraries measures the best a single-threaded sweep can
// do with these libraries.
#include "tools/sealing/sealing.h"

#include <expat.h>

#include <sys/random.h>

#include <cstddef>
#include <string>

namespace {

// One parser for the run, reset between documents, with one hash salt drawn
// for the run: as the parser stand-in keeps them.
struct Parser {
    XML_Parser parser = XML_ParserCreate(nullptr);
    unsigned long salt = 0;
    Parser() {
        if (getrandom(&salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) salt = 0;
    }
    ~Parser() {
        if (parser != nullptr) XML_ParserFree(parser);
    }
};

}  // namespace

// 0 when the ticket was decrypted and its document parsed, 1 otherwise.
extern "C" int FloorLibraryWork(const unsigned char* data, size_t size) {
    static Parser reused;
    static std::string plain;
    if (reused.parser == nullptr) return 1;
    if (!sealing::Unseal(sealing::ParameterSet::Ticket, data, size, plain)) return 1;
    if (!XML_ParserReset(reused.parser, nullptr)) return 1;
    XML_SetHashSalt(reused.parser, reused.salt);
    return XML_Parse(reused.parser, plain.data(), static_cast<int>(plain.size()), XML_TRUE) == XML_STATUS_OK ? 0
                                                                                                              : 1;
}
