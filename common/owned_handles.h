// Owners of the handles the programs open: each holds one handle and closes
// it with the call that matches its kind when the operation that opened it
// ends, on every way out (an early return, a thrown exception).
#pragma once

#include "platform/winapi.h"

#include <cstdio>

// One handle of a kind that a single call closes. Traits give the type, the
// value that means "no handle" and the closing call.
template <class Traits>
class Owned {
public:
    using Type = typename Traits::Type;

    Owned() = default;
    explicit Owned(Type value) : value_(value) {}
    ~Owned() { Close(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Type Get() const { return value_; }
    bool IsOpen() const { return Traits::IsOpen(value_); }
    // For the opening call's output parameter: any handle held is closed first.
    Type* Receive() {
        Close();
        return &value_;
    }
    // Closes the handle now; true when there was none or it closed.
    bool Close() {
        if (!IsOpen()) return true;
        bool closed = Traits::Close(value_);
        value_ = Traits::None();
        return closed;
    }

private:
    Type value_ = Traits::None();
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type None() { return nullptr; }
    static bool IsOpen(Type key) { return key != nullptr; }
    static bool Close(Type key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};

// A kernel object (file, process, thread). Windows uses both null and
// INVALID_HANDLE_VALUE for "no handle", depending on the call.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() { return INVALID_HANDLE_VALUE; }
    static bool IsOpen(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static bool Close(Type handle) { return CloseHandle(handle) != FALSE; }
};

struct CFileTraits {
    using Type = FILE*;
    static Type None() { return nullptr; }
    static bool IsOpen(Type file) { return file != nullptr; }
    static bool Close(Type file) { return fclose(file) == 0; }
};

// A handle of the service control manager: the manager's or a service's.
struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static Type None() { return nullptr; }
    static bool IsOpen(Type handle) { return handle != nullptr; }
    static bool Close(Type handle) { return CloseServiceHandle(handle) != FALSE; }
};

using OwnedKey = Owned<RegistryKeyTraits>;
using OwnedHandle = Owned<KernelHandleTraits>;
using OwnedFile = Owned<CFileTraits>;
// Declare the manager's before the service's, so that the service's is
// closed first.
using OwnedServiceHandle = Owned<ServiceHandleTraits>;

// Opens a key of HKEY_LOCAL_MACHINE for reading values, the one way the
// programs open keys. view is 0 for the program's own view of the registry
// (the 32-bit one on 64-bit Windows), or KEY_WOW64_32KEY or KEY_WOW64_64KEY.
// Returns the Windows result.
inline LSTATUS OpenRegistryKey(OwnedKey& key, const char* subKey, REGSAM view = 0) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | view, key.Receive());
}

// A child process: its process and thread handles, both closed.
struct OwnedProcess {
    PROCESS_INFORMATION information{};

    OwnedProcess() = default;
    ~OwnedProcess() { Close(); }
    OwnedProcess(const OwnedProcess&) = delete;
    OwnedProcess& operator=(const OwnedProcess&) = delete;

    LPPROCESS_INFORMATION Receive() {
        Close();
        return &information;
    }
    void Close() {
        if (KernelHandleTraits::IsOpen(information.hProcess)) CloseHandle(information.hProcess);
        if (KernelHandleTraits::IsOpen(information.hThread)) CloseHandle(information.hThread);
        information = PROCESS_INFORMATION{};
    }
};

// A directory listing of the C runtime and its current entry.
struct OwnedListing {
    intptr_t handle = -1;
    struct _finddata_t entry {};

    OwnedListing() = default;
    ~OwnedListing() { Close(); }
    OwnedListing(const OwnedListing&) = delete;
    OwnedListing& operator=(const OwnedListing&) = delete;

    // Lists what the pattern matches; false when there is no first entry.
    bool Open(const char* pattern) {
        Close();
        handle = _findfirst(pattern, &entry);
        return handle != -1;
    }
    // Advances to the next entry; false when there is none.
    bool Next() { return _findnext(handle, &entry) == 0; }
    void Close() {
        if (handle != -1) _findclose(handle);
        handle = -1;
    }
};
