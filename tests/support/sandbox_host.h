// A throw-away sandbox host for tests: a temporary directory named by
// HOSTCARE_SANDBOX, with helpers to lay out its registry and drives and to
// read back what the programs wrote.
#pragma once

#include <string>
#include <vector>

class SandboxHost {
public:
    SandboxHost();
    ~SandboxHost();
    SandboxHost(const SandboxHost&) = delete;
    SandboxHost& operator=(const SandboxHost&) = delete;

    const std::string& root() const { return root_; }

    // Writes HKLM.reg: the header line, then the given body.
    void WriteRegistry(const std::string& body);
    // The usual suite registry: INSTALLDIR C:\Suite, LogRoot C:\Suite\log
    // (created), OakCommon2 InstallDir C:\Oak, then the extra body.
    void WriteSuiteRegistry(const std::string& extra = "");
    // The same on 64-bit Windows (host.ini [Host] Architecture=x64): the
    // suite's keys in the 32-bit view, SOFTWARE\WOW6432Node; the extra body
    // names its keys in either view.
    void WriteSuiteRegistryOn64BitHost(const std::string& extra = "");

    // Files by Windows path ("C:\Suite\Expirex.ini").
    std::string HostPath(const std::string& windowsPath) const;
    void WriteFile(const std::string& windowsPath, const std::string& content) const;
    std::string ReadFile(const std::string& windowsPath) const;
    bool Exists(const std::string& windowsPath) const;
    void MakeDirectory(const std::string& windowsPath) const;

    // host.ini in the host directory (computer name, search path, clock).
    void WriteHostIni(const std::string& body) const;
    // An executable file at a Windows path: a script ("#!/bin/sh\n...") that
    // stands in for a program, or (LinkProgram) a link to a built program.
    void WriteProgram(const std::string& windowsPath, const std::string& script) const;
    void LinkProgram(const std::string& windowsPath, const std::string& target) const;

    // The texts of the entries in <LogRoot>\<program>.log (C:\Suite\log).
    std::vector<std::string> LogTexts(const std::string& program = "Expirex") const;

private:
    std::string root_;
};

// The bytes of a file of this machine, by its host path (a built program,
// a fixture); empty, after a failed expectation, when it cannot be read.
std::string ReadHostFile(const std::string& hostPath);

// The bytes of a committed test fixture (tests/fixtures/<name>).
std::string ReadFixture(const std::string& name);

struct ProgramRun {
    int exitStatus = -1;  // the POSIX exit status, or -1 when killed
    std::string standardOutput;
    std::string standardError;
};

// Runs a program with the given arguments and environment additions
// ("NAME=value"; an entry "-NAME" removes the variable) and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {});
