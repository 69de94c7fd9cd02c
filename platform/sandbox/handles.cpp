// Handles of the sandbox: every open file or process is one object in a
// table of this process; a HANDLE is the object's address, checked against
// the table so that a stale or foreign handle fails as on Windows.
#include "sandbox_internal.h"
#include "sandbox_test_hooks.h"

#include <map>
#include <memory>

namespace {

std::map<HANDLE, std::unique_ptr<sandbox::HandleObject>>& Table() {
    static std::map<HANDLE, std::unique_ptr<sandbox::HandleObject>> table;
    return table;
}

}  // namespace

namespace sandbox {

HANDLE NewHandle(HandleObject* object) {
    HANDLE handle = object;
    Table()[handle].reset(object);
    return handle;
}

HandleObject* LookupHandle(HANDLE handle) {
    auto it = Table().find(handle);
    return it == Table().end() ? nullptr : it->second.get();
}

void ForEachHandleObject(void (*visit)(HandleObject*, void*), void* context) {
    for (auto& entry : Table()) visit(entry.second.get(), context);
}

}  // namespace sandbox

BOOL CloseHandle(HANDLE object) {
    auto it = Table().find(object);
    if (it == Table().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_ptr<sandbox::HandleObject> released = std::move(it->second);
    Table().erase(it);
    return TRUE;
}

unsigned SandboxOpenHandleCount(void) {
    return static_cast<unsigned>(Table().size()) + sandbox::OpenServiceHandleCount();
}
