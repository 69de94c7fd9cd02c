// The owner of one reference to a COM interface: released with the
// interface's own Release when the operation that obtained it ends.
#pragma once

#include "platform/winapi.h"

template <class Interface>
class OwnedInterface {
public:
    OwnedInterface() = default;
    ~OwnedInterface() { Close(); }
    OwnedInterface(const OwnedInterface&) = delete;
    OwnedInterface& operator=(const OwnedInterface&) = delete;

    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    bool IsHeld() const { return pointer_ != nullptr; }
    // For the call that hands out a reference: any reference held is
    // released first.
    Interface** Receive() {
        Close();
        return &pointer_;
    }
    // For QueryInterface, which hands the reference out as void**.
    void** ReceiveAny() { return reinterpret_cast<void**>(Receive()); }
    // Releases the reference now.
    void Close() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};
