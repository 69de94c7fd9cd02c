// How a listing's cost grows with its directory: lists a directory of the
// sandbox host with _findfirst/_findnext, as the sweep lists a ticket
// directory, and prints the names given, the time per name and the peak
// memory of the process. Not a test: the benchmark prints its figures.
//   listing-scale <Windows directory>          (HOSTCARE_SANDBOX set)
#include "platform/winapi.h"

#include <sys/resource.h>

#include <chrono>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: listing-scale <Windows directory>\n");
        return 2;
    }
    std::string pattern = std::string(argv[1]) + "\\*";
    auto start = std::chrono::steady_clock::now();
    struct _finddata_t entry;
    intptr_t listing = _findfirst(pattern.c_str(), &entry);
    if (listing == -1) {
        fprintf(stderr, "listing-scale: %s cannot be listed\n", pattern.c_str());
        return 1;
    }
    unsigned long names = 1;
    while (_findnext(listing, &entry) == 0) ++names;
    _findclose(listing);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%lu\t%.3f\t%.0f\t%.1f\n", names, seconds, 1e9 * seconds / static_cast<double>(names),
           static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
