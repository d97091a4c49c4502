// Owners of a descriptor and of a directory listing: what they hold is
// closed when they go, so that no error path closes anything by hand.
#pragma once

#include <dirent.h>

#include <utility>

#include "host/posix/posix_calls.h"

struct OwnedFd {
    int fd = -1;

    OwnedFd() = default;
    explicit OwnedFd(int owned) : fd(owned) {}
    OwnedFd(OwnedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    // Closes what it held at once.
    OwnedFd& operator=(OwnedFd&& other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                SysClose(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~OwnedFd()
    {
        if (fd >= 0)
            SysClose(fd);
    }

    // Hands the descriptor over; the owner holds nothing after.
    int Release() { return std::exchange(fd, -1); }
};

struct OwnedListing {
    DIR* listing = nullptr;

    OwnedListing() = default;
    OwnedListing(const OwnedListing&) = delete;
    OwnedListing& operator=(const OwnedListing&) = delete;
    ~OwnedListing()
    {
        if (listing != nullptr)
            SysCloseDirectory(listing);
    }
};
