// Helpers of the Windows host tests.
#pragma once

#include <string>

// A fresh directory (VT and six letters) in the temporary directory,
// removed with its contents when the object goes.
struct WinTempDir {
    WinTempDir();
    ~WinTempDir();
    WinTempDir(const WinTempDir&) = delete;
    WinTempDir& operator=(const WinTempDir&) = delete;
    std::wstring At(const std::wstring& below) const { return path + L"\\" + below; }
    // The completed DOS name of something below it ("C:\...\VTABCDEF\NAME").
    std::string DosAt(const std::string& below) const { return dosPath + "\\" + below; }
    std::wstring path;
    std::string dosPath;
};

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);

// The names in a directory, "." and ".." left out, sorted.
std::string ListDirectory(const std::wstring& path);

// The process's current directory changed for the life of the object.
struct ScopedCurrentDirectory {
    explicit ScopedCurrentDirectory(const std::wstring& path);
    ~ScopedCurrentDirectory();
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
    std::wstring saved;
};
