// The command-line splitting of child processes: the program token and the
// arguments by the rules of the C runtime. Whatever the line, quoting the
// arguments it gave by those rules and splitting again gives them back.
#include "platform/sandbox/sandbox_internal.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An argument as a command line carries it: in quotes, each quote escaped
// and the backslashes before a quote (or before the closing quote) doubled.
std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    std::string program;
    const char* rest = sandbox::SplitProgram(line.c_str(), program);
    if (rest < line.c_str() || rest > line.c_str() + strlen(line.c_str())) abort();
    std::vector<std::string> arguments;
    sandbox::SplitArguments(rest, arguments);

    // The program token holds no quote; in quotes it comes back whole.
    if (program.find('"') != std::string::npos) abort();
    std::string again = "\"" + program + "\"";
    for (const std::string& argument : arguments) again += " " + Quote(argument);
    std::string programAgain;
    std::vector<std::string> argumentsAgain;
    sandbox::SplitArguments(sandbox::SplitProgram(again.c_str(), programAgain), argumentsAgain);
    if (programAgain != program || argumentsAgain != arguments) abort();
    return 0;
}
