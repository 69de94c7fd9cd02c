/*
 * Keeps one sandbox host per process. The first FuzzHost call makes a fresh temporary directory
 * with drives/c in it, names it in HOSTCARE_SANDBOX and tells the sandbox the host moved; the tree
 * is removed at process exit. WriteHostFile replaces files below that root and aborts on any
 * failure.
 */
#include "fuzz/fuzz_host.h"

#include "platform/sandbox/sandbox_test_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

struct Host {
    std::string root;

    Host() {
        char pattern[] = "/tmp/hostcare-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        root = pattern;
        std::filesystem::create_directories(root + "/drives/c");
        setenv("HOSTCARE_SANDBOX", root.c_str(), 1);
        SandboxHostMoved();
    }
    ~Host() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

const std::string& FuzzHost() {
    static Host host;
    return host.root;
}

void WriteHostFile(const std::string& relative, const uint8_t* data, size_t size) {
    std::string path = FuzzHost() + "/" + relative;
    FILE* file = ::fopen(path.c_str(), "wb");
    if (file == nullptr) abort();
    // An empty input writes nothing and leaves an empty file.
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    if (fclose(file) != 0) abort();
    // A program reads host.ini once; each input brings a new one.
    SandboxHostIniChanged();
}
