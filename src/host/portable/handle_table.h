// The numbers of DOS file handles, the same on every host: 0 to 4 are the
// standard devices, and an opened file gets the lowest number free from 5
// on. Each host layer keeps its own kind of open file in a table of these;
// a File has a flag inUse.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "host/dos_files.h"

constexpr DosHandle FirstFileHandle = 5;

// The open file of a handle, or null when the handle names none.
template <typename File>
File* FileOf(std::vector<File>& files, DosHandle handle)
{
    if (handle < FirstFileHandle)
        return nullptr;
    size_t slot = static_cast<size_t>(handle - FirstFileHandle);
    if (slot >= files.size() || !files[slot].inUse)
        return nullptr;
    return &files[slot];
}

// Gives the file the lowest free handle.
template <typename File>
DosHandle Register(std::vector<File>& files, File&& file)
{
    size_t slot = 0;
    while (slot < files.size() && files[slot].inUse)
        ++slot;
    if (slot == files.size())
        files.emplace_back();
    files[slot] = std::move(file);
    files[slot].inUse = true;
    return static_cast<DosHandle>(slot) + FirstFileHandle;
}
