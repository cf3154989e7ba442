#pragma once

#include <windows.h>

#include <utility>

// A kernel handle this code owns, closed once when its owner goes. Windows gives "none" two
// ways (CreateFileW and CreateToolhelp32Snapshot INVALID_HANDLE_VALUE, OpenProcess nullptr):
// both count as none here.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : Value(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : Value(std::exchange(other.Value, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Close();
            Value = std::exchange(other.Value, nullptr);
        }
        return *this;
    }

    [[nodiscard]] bool Valid() const { return Value != nullptr && Value != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE Get() const { return Value; }
    // Closes it now; false when the system reported a failure (a write-back that failed).
    bool Close() {
        const bool closed = !Valid() || CloseHandle(Value) != FALSE;
        Value = nullptr;
        return closed;
    }

private:
    HANDLE Value = nullptr;
};
