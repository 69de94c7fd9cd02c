/*
 * Turns the common registry reads into the four registry result codes. Each reader starts with
 * failedStep at OpenKey and hands it to the shared read. The status and the step left in
 * failedStep then pass through registryResult. The path readers build on one another: installPath
 * uses readInstallDir, which uses readRegistryPath.
 */
#include "registry_readers.h"

#include "common/registry.h"

namespace {

// A success maps to 0. Not-found and path-not-found count as missing; any other status counts as
// unreadable. failedStep then chooses between the key code and the value code. For example,
// ERROR_ACCESS_DENIED at OpenKey gives 90, and ERROR_FILE_NOT_FOUND at a later step gives 92.
int registryResult(LSTATUS status, RegistryStep failedStep) {
    if (status == ERROR_SUCCESS) return REGISTRY_OK;
    bool missing = status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
    if (failedStep == RegistryStep::OpenKey) return missing ? REGISTRY_KEY_MISSING : REGISTRY_KEY_UNREADABLE;
    return missing ? REGISTRY_VALUE_MISSING : REGISTRY_VALUE_UNREADABLE;
}

}  // namespace

int readRegistryString(HKEY root, const char* subKey, const char* valueName, char* buffer,
                       DWORD bufferSize) {
    // OpenKey is only the starting value; whatever the read leaves in failedStep decides between
    // the key and value codes.
    RegistryStep failedStep = RegistryStep::OpenKey;
    // size is a local copy handed to the read, so the caller's bufferSize never changes and no
    // length read back reaches the caller.
    DWORD size = bufferSize;
    LSTATUS status = ReadRegistryValue(root, subKey, valueName, buffer, size, failedStep);
    return registryResult(status, failedStep);
}

int readRegistryDword(HKEY root, const char* subKey, const char* valueName, DWORD* value) {
    RegistryStep failedStep = RegistryStep::OpenKey;
    DWORD data = 0;
    DWORD size = sizeof data;
    LSTATUS status = ReadRegistryValue(root, subKey, valueName, &data, size, failedStep);
    int result = registryResult(status, failedStep);
    if (result != REGISTRY_OK) return result;
    if (size != sizeof data) return REGISTRY_VALUE_UNREADABLE;  // not a 4-byte value
    *value = data;
    return REGISTRY_OK;
}

int readRegistryPath(const char* subKey, const char* valueName, Path& path) {
    path.Clear();
    RegistryStep failedStep = RegistryStep::OpenKey;
    LSTATUS status = ReadRegistryPath(subKey, valueName, path, failedStep);
    return registryResult(status, failedStep);
}

int readInstallDir(Path& directory) { return readRegistryPath(SUITE_BASE_KEY, "INSTALLDIR", directory); }

int installPath(const char* name, Path& path) {
    int rc = readInstallDir(path);
    if (rc != REGISTRY_OK) return rc;
    // AppendName returning false means the joined path would not fit. The path is cleared so the
    // caller never holds the bare directory as if it were the file.
    if (path.AppendName(name)) return REGISTRY_OK;
    path.Clear();
    return REGISTRY_VALUE_UNREADABLE;
}
