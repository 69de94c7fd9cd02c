// Handles of the sandbox: every open file or process is one object in a
// table of this process; a HANDLE is the object's address, checked against
// the table so that a stale or foreign handle fails as on Windows.
#include "sandbox_internal.h"
#include "sandbox_test_hooks.h"

#include <memory>
#include <vector>

namespace {

// The open handles, the latest last: a program holds few at a time and
// mostly uses the one it opened last, so a search from the end finds it at
// once, and opening and closing one allocates nothing once the table has
// grown to the most ever held. Initialized before any code runs (an empty
// vector is a constant), and destroyed after every object made later, such
// as a function's static one that closes a handle at exit.
constinit std::vector<std::unique_ptr<sandbox::HandleObject>> table;

std::vector<std::unique_ptr<sandbox::HandleObject>>& Table() { return table; }

// Where the handle stands in the table, or the table's size.
size_t Find(HANDLE handle) {
    const auto& table = Table();
    for (size_t i = table.size(); i-- > 0;)
        if (table[i].get() == handle) return i;
    return table.size();
}

}  // namespace

namespace sandbox {

HANDLE NewHandle(HandleObject* object) {
    Table().emplace_back(object);
    return object;
}

HandleObject* LookupHandle(HANDLE handle, HandleKind kind) {
    const auto& table = Table();
    size_t at = Find(handle);
    return at != table.size() && table[at]->kind == kind ? table[at].get() : nullptr;
}

void ForEachHandleObject(void (*visit)(HandleObject*, void*), void* context) {
    for (auto& object : Table()) visit(object.get(), context);
}

}  // namespace sandbox

BOOL CloseHandle(HANDLE object) {
    auto& table = Table();
    size_t at = Find(object);
    if (at == table.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Taken out of the table before it is destroyed, so that the table is
    // settled whatever its destruction does.
    std::unique_ptr<sandbox::HandleObject> released = std::move(table[at]);
    table.erase(table.begin() + static_cast<long>(at));
    return TRUE;
}

unsigned SandboxOpenHandleCount(void) {
    return static_cast<unsigned>(Table().size()) + sandbox::OpenServiceHandleCount();
}
