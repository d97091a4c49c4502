/*
 * Gives the tests scratch directories, whole-file reads and writes, and a temporary change of
 * current directory. Setup that fails throws, while the destructors ignore failures. A
 * ScopedCurrentDirectory inside a WinTempDir must be declared after it, so that it is destroyed
 * first: Windows does not remove a directory that is still a process's current one.
 */
#include "win32_test_support.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "host/dos_names.h"
#include "host/win32/win32_text.h"
#include "host/win32/win32_write_back.h"

WinTempDir::WinTempDir()
{
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // Zero is a failure; a length above MAX_PATH is the size needed, with the buffer not filled.
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary directory");
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device seed;
    std::mt19937 pick(seed());
    // CreateDirectoryW fails on a name that exists, so success means the directory is new and this
    // object's own; a taken name costs one attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = std::wstring(temp) + L"VT";
        for (int i = 0; i < 6; ++i)
            name += letters[pick() % 26];
        if (CreateDirectoryW(name.c_str(), nullptr)) {
            path = name;
            std::string bytes;
            if (!DosFromWide(path, bytes) || DosFailed(PrepareName(bytes, false, dosPath)))
                throw std::runtime_error("the temporary directory has no DOS name");
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

namespace {

// Removes a directory and everything below it, read-only and hidden
// entries too; a literal path, as a tree may be deeper than MAX_PATH.
void RemoveTree(const std::wstring& literal)
{
    WIN32_FIND_DATAW item;
    HANDLE listing = FindFirstFileW((literal + L"\\*").c_str(), &item);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = item.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring below = literal + L"\\" + name;
            // DeleteFileW refuses a read-only file, so the attributes are cleared first.
            SetFileAttributesW(below.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A junction or directory link carries both bits, so it is not entered: DeleteFileW
            // fails on it and RemoveDirectoryW removes the link alone, leaving its target's
            // contents.
            DWORD kind = item.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
            if (kind == FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(below);
            else if (!DeleteFileW(below.c_str()))
                RemoveDirectoryW(below.c_str());
        } while (FindNextFileW(listing, &item));
        // The search handle keeps the directory open, so it is closed before the removal.
        FindClose(listing);
    }
    RemoveDirectoryW(literal.c_str());
}

}  // namespace

WinTempDir::~WinTempDir()
{
    RemoveTree(L"\\\\?\\" + path);
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write a test file");
}

std::string ReadFileBytes(const std::wstring& path)
{
    // A file that cannot be opened reads as an empty string, without a throw.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string ListDirectory(const std::wstring& path)
{
    std::vector<std::string> names;
    // Names come as UTF-8 and in no promised order, hence the byte-wise sort; an empty directory
    // gives "".
    for (const auto& item : std::filesystem::directory_iterator(path))
        names.push_back(reinterpret_cast<const char*>(item.path().filename().u8string().c_str()));
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const std::string& name : names)
        listed += (listed.empty() ? "" : " ") + name;
    return listed;
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::wstring& path)
{
    wchar_t current[MAX_PATH + 1];
    if (GetCurrentDirectoryW(MAX_PATH + 1, current) == 0)
        throw std::runtime_error("no current directory");
    // Saved before the change, as the destructor goes back to it.
    saved = current;
    if (!SetCurrentDirectoryW(path.c_str()))
        throw std::runtime_error("cannot change the current directory");
}

ScopedCurrentDirectory::~ScopedCurrentDirectory()
{
    SetCurrentDirectoryW(saved.c_str());
}

// The host's own tests run the replace's ReplaceFileW steps under Wine
// too, where the program writes in place.
const bool ReplacesUnderWine = (Win32ReplacesUnderWine() = true);
