// Owners of a Windows handle and of a find handle: what they hold is
// closed when they go, so that no error path closes anything by hand.
#pragma once

#include <windows.h>

#include <utility>

struct OwnedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;

    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE owned) : handle(owned) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            handle = std::exchange(other.handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    ~OwnedHandle() { Close(); }

    bool Valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    // Hands the handle over; the owner holds nothing after.
    HANDLE Release() { return std::exchange(handle, INVALID_HANDLE_VALUE); }

private:
    void Close()
    {
        if (Valid())
            CloseHandle(handle);
    }
};

struct OwnedFind {
    HANDLE find = INVALID_HANDLE_VALUE;

    OwnedFind() = default;
    explicit OwnedFind(HANDLE owned) : find(owned) {}
    OwnedFind(const OwnedFind&) = delete;
    OwnedFind& operator=(const OwnedFind&) = delete;
    ~OwnedFind() { Reset(INVALID_HANDLE_VALUE); }

    bool Valid() const { return find != INVALID_HANDLE_VALUE; }
    // Closes what it held and holds owned.
    void Reset(HANDLE owned)
    {
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
        find = owned;
    }
};
