// Code page 437 as Windows converts it: what the console shows and what
// host names become.
#include <gtest/gtest.h>

#include "host/win32/win32_text.h"

TEST(Win32Text, EveryByteIsOneCharacterAndComesBack)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::wstring wide = WideFromDos(all);
    ASSERT_EQ(wide.size(), 256u);
    std::string back;
    EXPECT_TRUE(DosFromWide(wide, back));
    EXPECT_EQ(back, all);
}

TEST(Win32Text, BytesStandForTheirCodePage437Characters)
{
    struct Case {
        unsigned char byte;
        wchar_t shown;
    };
    const Case cases[] = {
        {0x07, L'\a'},     // the bell stays a control character
        {0x0D, L'\r'},     {0x41, L'A'},      {0x7F, 0x007F},
        {0x82, 0x00E9},    // é
        {0xAE, 0x00AB},    // «
        {0xAF, 0x00BB},    // »
        {0xC4, 0x2500},    // ─, the banner's underline
        {0xE1, 0x00DF},    // ß
        {0xFF, 0x00A0},    // no-break space
    };
    for (const Case& c : cases) {
        std::wstring wide = WideFromDos(std::string(1, static_cast<char>(c.byte)));
        ASSERT_EQ(wide.size(), 1u) << int(c.byte);
        EXPECT_EQ(wide[0], c.shown) << int(c.byte);
    }
}

// On the console every byte is one cell and none is a control character.
TEST(Win32Text, TheScreenShowsTheControlBytesAsTheirGlyphs)
{
    struct Case {
        unsigned char byte;
        wchar_t shown;
    };
    const Case cases[] = {
        {0x01, 0x263A},  // ☺
        {0x07, 0x2022},  // •, no bell
        {0x0A, 0x25D9},  // ◙, no line feed
        {0x0D, 0x266A},  // ♪, no carriage return
        {0x1A, 0x2192},  // →
        {0x1B, 0x2190},  // ←, no escape sequence
        {0x1F, 0x25BC},  // ▼
        {0x7F, 0x2302},  // ⌂
        {0x41, L'A'},
        {0xC4, 0x2500},  // ─
    };
    for (const Case& c : cases) {
        std::wstring wide = ScreenGlyphsOf(std::string(1, static_cast<char>(c.byte)));
        ASSERT_EQ(wide.size(), 1u) << int(c.byte);
        EXPECT_EQ(wide[0], c.shown) << int(c.byte);
    }
}

TEST(Win32Text, CharactersOutsideCodePage437HaveNoForm)
{
    struct Case {
        std::wstring text;
        std::string bytes;
        bool complete;
    };
    const Case cases[] = {
        {L"\x00C5ngstr\x00F6m", "\x8Fngstr\x94m", true},  // Ångström
        {L"\x20AC" L"UR", "?UR", false},                 // €
        {L"\x0141" L"odz", "?odz", false},               // Ł
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(DosFromWide(c.text, bytes), c.complete) << c.bytes;
        EXPECT_EQ(bytes, c.bytes);
    }
}

// Wine gives a "?" for each UTF-16 unit of the pair; the first is checked.
TEST(Win32Text, ACharacterBeyondSixteenBitsHasNoForm)
{
    std::string bytes;
    EXPECT_FALSE(DosFromWide(L"a\xD83D\xDE00", bytes));
    EXPECT_EQ(bytes.substr(0, 2), "a?");
}
