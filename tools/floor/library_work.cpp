// The library work that a sweep adds to the floor for each old auth ticket,
// whatever its own code: the ticket's key derivation and DES decryption
// (libgcrypt, through Expirex's own decryption call, a thin layer over it)
// and one parse of its document (expat) with no handlers. With it,
// sweep-floor-libraries measures the best a single-threaded sweep can do
// with these libraries.
#include "cleanup/ticket_decryption.h"

#include <expat.h>

#include <sys/random.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <memory>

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
    if (reused.parser == nullptr || size > INT32_MAX - 8) return 1;
    unsigned char* plain = nullptr;
    int32_t plainLength = 0;
    int32_t result = DecryptTicketData(data, static_cast<int32_t>(size), &plain, &plainLength);
    std::unique_ptr<unsigned char, decltype(&free)> owned(plain, &free);
    if (result != 0) return 1;
    if (!XML_ParserReset(reused.parser, nullptr)) return 1;
    XML_SetHashSalt(reused.parser, reused.salt);
    return XML_Parse(reused.parser, reinterpret_cast<const char*>(plain), plainLength, XML_TRUE) == XML_STATUS_OK ? 0
                                                                                                                  : 1;
}
