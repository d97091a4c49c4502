// Windows' own code page 437 conversion, which every Windows has.
#include "host/win32/win32_text.h"

#include <windows.h>

constexpr UINT DosCodePage = 437;

namespace {

std::wstring Converted(const std::string& bytes, DWORD flags)
{
    if (bytes.empty())
        return std::wstring();
    // One byte is one character: the wide text is as long as the bytes.
    std::wstring wide(bytes.size(), L'\0');
    int length = static_cast<int>(bytes.size());
    MultiByteToWideChar(DosCodePage, flags, bytes.data(), length, wide.data(), length);
    return wide;
}

}  // namespace

std::wstring WideFromDos(const std::string& bytes)
{
    return Converted(bytes, 0);
}

std::wstring ScreenGlyphsOf(const std::string& bytes)
{
    return Converted(bytes, MB_USEGLYPHCHARS);
}

bool DosFromWide(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    if (text.empty())
        return true;
    int length = static_cast<int>(text.size());
    bytes.assign(text.size(), '\0');
    BOOL defaultUsed = FALSE;
    int done = WideCharToMultiByte(DosCodePage, WC_NO_BEST_FIT_CHARS, text.data(), length, bytes.data(), length,
                                   "?", &defaultUsed);
    bytes.resize(static_cast<size_t>(done > 0 ? done : 0));
    return done == length && !defaultUsed;
}
