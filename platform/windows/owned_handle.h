#pragma once

#include <windows.h>

#include <utility>

// A kernel handle this code owns, closed once when its owner goes. Windows gives "none" two
// ways (CreateFileW and CreateToolhelp32Snapshot INVALID_HANDLE_VALUE, OpenProcess nullptr):
// both count as none here.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : Held(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : Held(std::exchange(other.Held, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Close();
            Held = std::exchange(other.Held, nullptr);
        }
        return *this;
    }

    [[nodiscard]] bool Valid() const { return Held != nullptr && Held != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE Get() const { return Held; }
    // Closes it now; false when the system reported a failure (a write-back that failed).
    bool Close() {
        const bool closed = !Valid() || CloseHandle(Held) != FALSE;
        Held = nullptr;
        return closed;
    }

private:
    HANDLE Held = nullptr;
};
