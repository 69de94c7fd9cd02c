/*
 * Builds a temporary sandbox whose root is exported as HOSTCARE_SANDBOX and holds drives/<letter>
 * for Windows paths, HKLM.reg for the registry, and host.ini. Every file helper maps its Windows
 * path through HostPath. The constructor and destructor call SandboxHostMoved after changing the
 * variable, and WriteHostIni calls SandboxHostIniChanged after the file is closed. RunProgram
 * spawns a program with an edited copy of this process's environment and collects both of its
 * output streams through temporary files.
 */
#include "sandbox_host.h"

#include "platform/sandbox/sandbox_test_hooks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

SandboxHost::SandboxHost() {
    char pattern[] = "/tmp/hostcare-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place and returns it, so made points into pattern.
    char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = made;
    // Only drive c is created here; other drive letters appear when WriteFile or MakeDirectory
    // create parent directories.
    std::filesystem::create_directories(root_ + "/drives/c");
    setenv("HOSTCARE_SANDBOX", root_.c_str(), 1);
    SandboxHostMoved();
}

SandboxHost::~SandboxHost() {
    unsetenv("HOSTCARE_SANDBOX");
    SandboxHostMoved();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void SandboxHost::WriteRegistry(const std::string& body) {
    std::ofstream out(root_ + "/HKLM.reg", std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n\r\n" << body;
}

namespace {

std::string SuiteKeys(const std::string& software) {
    // Backslashes are doubled inside quoted .reg values. The software argument places the keys
    // either in SOFTWARE or in its WOW6432Node view.
    return "[HKEY_LOCAL_MACHINE\\" + software + "\\KELDA\\SuiteBase]\r\n"
           "\"INSTALLDIR\"=\"C:\\\\Suite\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\" + software + "\\KELDA\\SuiteBase\\Common\\Log]\r\n"
           "\"LogRoot\"=\"C:\\\\Suite\\\\log\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\" + software + "\\KELDA\\OakCommon2]\r\n"
           "\"InstallDir\"=\"C:\\\\Oak\"\r\n\r\n";
}

}  // namespace

void SandboxHost::WriteSuiteRegistry(const std::string& extra) {
    MakeDirectory("C:\\Suite\\log");
    WriteRegistry(SuiteKeys("SOFTWARE") + extra);
}

void SandboxHost::WriteSuiteRegistryOn64BitHost(const std::string& extra) {
    MakeDirectory("C:\\Suite\\log");
    // Writing host.ini also runs SandboxHostIniChanged before the registry is written.
    WriteHostIni("[Host]\r\nArchitecture=x64\r\n");
    WriteRegistry(SuiteKeys("SOFTWARE\\WOW6432Node") + extra);
}

std::string SandboxHost::HostPath(const std::string& windowsPath) const {
    std::string path = root_ + "/drives/";
    // windowsPath.at(0) throws on an empty path. The drive letter is lowercased and index 1, the
    // colon, is skipped, so "C:\Suite\a.ini" becomes <root>/drives/c/Suite/a.ini.
    path += static_cast<char>(tolower(static_cast<unsigned char>(windowsPath.at(0))));
    for (size_t i = 2; i < windowsPath.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(windowsPath[i]);
        // A code page 932 lead byte and its trail, which may be 0x5C, are a
        // name's bytes.
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < windowsPath.size()) {
            path += windowsPath.substr(i++, 2);
            continue;
        }
        path += c == '\\' ? '/' : windowsPath[i];
    }
    return path;
}

void SandboxHost::WriteFile(const std::string& windowsPath, const std::string& content) const {
    std::string path = HostPath(windowsPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string SandboxHost::ReadFile(const std::string& windowsPath) const {
    // A missing file leaves the stream empty, and the result is "".
    std::ifstream in(HostPath(windowsPath), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool SandboxHost::Exists(const std::string& windowsPath) const {
    struct stat status;
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    return lstat(HostPath(windowsPath).c_str(), &status) == 0;
}

void SandboxHost::MakeDirectory(const std::string& windowsPath) const {
    std::filesystem::create_directories(HostPath(windowsPath));
}

void SandboxHost::WriteHostIni(const std::string& body) const {
    {
        // The inner scope closes the stream, so the text is on disk before the hook runs.
        std::ofstream out(root_ + "/host.ini", std::ios::binary);
        out << body;
    }
    SandboxHostIniChanged();
}

void SandboxHost::WriteProgram(const std::string& windowsPath, const std::string& script) const {
    WriteFile(windowsPath, script);
    chmod(HostPath(windowsPath).c_str(), 0755);
}

void SandboxHost::LinkProgram(const std::string& windowsPath, const std::string& target) const {
    std::string path = HostPath(windowsPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // An existing file or link is removed first, because create_symlink fails when the path
    // exists.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
}

std::vector<std::string> SandboxHost::LogTexts(const std::string& program) const {
    std::vector<std::string> texts;
    std::istringstream in(ReadFile("C:\\Suite\\log\\" + program + ".log"));
    std::string line;
    while (std::getline(in, line)) {
        // A trailing CR is dropped; an entry's text is whatever follows its last tab, and a line
        // without a tab is kept whole.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t cut = line.rfind('\t');
        texts.push_back(cut == std::string::npos ? line : line.substr(cut + 1));
    }
    return texts;
}

std::string ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    EXPECT_TRUE(in.good()) << hostPath;
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string ReadFixture(const std::string& name) { return ReadHostFile(std::string(HOSTCARE_FIXTURES_DIR) + "/" + name); }

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const std::string& change : environment) {
        // "-HOME" names HOME, and "HOME=/x" also names HOME. Entries are matched on "NAME=", so a
        // longer name such as HOMEX is left alone.
        std::string name = change[0] == '-' ? change.substr(1) : change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (change[0] != '-') env.push_back(change);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers point into env's strings, which stay alive until the spawn returns.
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    // Both output streams go to files, so that a program that writes much
    // cannot block on a full pipe.
    char outPath[] = "/tmp/hostcare-stdout-XXXXXX";
    char errPath[] = "/tmp/hostcare-stderr-XXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid;
    ProgramRun run;
    // If the spawn fails, exitStatus stays -1 and both outputs come back empty.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    // Reads a temporary output file, then unlinks it.
    auto slurp = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        unlink(path);
        return content.str();
    };
    run.standardOutput = slurp(outPath);
    run.standardError = slurp(errPath);
    return run;
}
