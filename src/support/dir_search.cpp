// The directory search with its file-info record, and the string length.
#include "support/dir_search.h"

#include <cstring>
#include <limits>

#include "host/dos_find.h"
#include "host/dos_machine.h"
#include "host/dos_status.h"
#include "support/error_numbers.h"

namespace {

// The one search block of the run, the machine's: DOS keeps the search
// under way in it.
struct SearchBlock {
    DosFindData area{};
};

DosFindData& TheSearchBlock()
{
    return MachinePart<SearchBlock>().area;
}

// The entry's date and time, unpacked; the seconds are dropped. Every
// field comes from at most 7 bits, and each but the year from at most 6.
struct EntryStamp {
    unsigned month;
    unsigned day;
    unsigned year;  // year - 1900
    unsigned hour;
    unsigned minute;
};

uint16_t WordAt(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Low byte first on any host.
void PutWord(uint8_t (&word)[2], unsigned value)
{
    word[0] = static_cast<uint8_t>(value & 0xFF);
    word[1] = static_cast<uint8_t>(value >> 8 & 0xFF);
}

EntryStamp UnpackStamp(const DosFindData& block)
{
    uint16_t date = WordAt(block.date);
    uint16_t time = WordAt(block.time);
    EntryStamp stamp;
    stamp.day = date & 31u;
    stamp.month = date >> 5 & 15u;
    stamp.year = (date >> 9) + 80u;
    stamp.hour = time >> 11;
    stamp.minute = time >> 5 & 63u;
    return stamp;
}

// Decimal writing leftwards: the units digit at index `last`, each further
// digit one place to the left, and then a "0" when the value is 9 or less.
// Returns the index of the leftmost character written. The values written
// are below 100, so two places always take them.
size_t WriteTwoPlaces(char* text, size_t last, unsigned value)
{
    size_t place = last;
    text[place] = static_cast<char>('0' + value % 10);
    for (unsigned rest = value / 10; rest != 0; rest /= 10)
        text[--place] = static_cast<char>('0' + rest % 10);
    if (value <= 9)
        text[--place] = '0';
    return place;
}

// The years from 2000 on show their last two digits, so the text keeps its
// eight characters.
void WriteDateText(char (&text)[8], const EntryStamp& stamp)
{
    size_t next = WriteTwoPlaces(text, 7, stamp.year % 100);
    text[--next] = '/';
    next = WriteTwoPlaces(text, next - 1, stamp.day);
    text[--next] = '/';
    WriteTwoPlaces(text, next - 1, stamp.month);
}

void WriteTimeText(char (&text)[5], const EntryStamp& stamp)
{
    size_t next = WriteTwoPlaces(text, 4, stamp.minute);
    text[--next] = ':';
    WriteTwoPlaces(text, next - 1, stamp.hour);
}

// The record from the search block, field by field in the record's order.
void FillRecord(FileInfoRecord& record, const DosFindData& block)
{
    size_t length = 0;
    while (length < sizeof record.fileName && block.name[length] != '\0') {
        record.fileName[length] = block.name[length];
        ++length;
    }
    std::memset(record.fileName + length, ' ', sizeof record.fileName - length);

    EntryStamp stamp = UnpackStamp(block);
    WriteDateText(record.dateText, stamp);
    WriteTimeText(record.timeText, stamp);

    PutWord(record.sizeLow, WordAt(block.size));
    PutWord(record.sizeHigh, WordAt(block.size + 2));
    PutWord(record.attrib, block.attrib);
    PutWord(record.dateMonth, stamp.month);
    PutWord(record.dateDay, stamp.day);
    PutWord(record.dateYear, stamp.year);
    PutWord(record.timeHour, stamp.hour);
    PutWord(record.timeMinute, stamp.minute);
}

}  // namespace

int16_t DirFindFirst(FileInfoRecord& record, const std::string& pattern, uint16_t attrib)
{
    if (pattern.empty() || pattern.back() != '\0')
        return -1;
    DosSetTransferArea(&TheSearchBlock());
    DosStatus status = DosFindFirst(pattern, attrib);
    RaiseIfDeviceFailed(status);
    if (DosFailed(status))
        return static_cast<int16_t>(status.error);
    FillRecord(record, TheSearchBlock());
    return 0;
}

int16_t DirFindNext(FileInfoRecord& record)
{
    DosStatus status = DosFindNext();
    RaiseIfDeviceFailed(status);
    if (DosFailed(status))
        return static_cast<int16_t>(status.error);
    FillRecord(record, TheSearchBlock());
    return 0;
}

int16_t StrLength(const std::string& text)
{
    constexpr size_t Longest = std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(text.size() < Longest ? text.size() : Longest);
}
