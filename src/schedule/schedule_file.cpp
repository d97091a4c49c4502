#include "schedule/schedule_file.h"

#include "runtime/errors.h"
#include "runtime/text.h"
#include "schedule/line_file.h"

namespace {

constexpr int ReadChannel = 1;
constexpr int WriteChannel = 2;

bool HasKey(const std::string& line, const char* key, size_t keyLength)
{
    return UpperText(line.substr(0, keyLength)) == key;
}

// The first key that matches decides; a later line of the same key replaces
// the value, an empty one too.
void TakeSetting(const std::string& line, NodeSettings& settings)
{
    if (HasKey(line, "NET=", 4))
        settings.net = MidText(line, 5, 3);
    else if (HasKey(line, "NODE=", 5))
        settings.node = MidText(line, 6, 3);
    else if (HasKey(line, "NAME=", 5))
        settings.name = MidText(line, 6);
    else if (HasKey(line, "CITY=", 5))
        settings.city = MidText(line, 6);
    else if (HasKey(line, "AREA=", 5))
        settings.area = MidText(line, 6, 3);
}

}  // namespace

void ReadSchedule(const std::string& path, std::vector<std::string>& lines, NodeSettings& settings)
{
    OpenForReading(path, ReadChannel);
    while (!AtEndOfFile(ReadChannel)) {
        // The table is never overrun: a 51st line refuses the file.
        if (lines.size() == ScheduleCapacity)
            RaiseError(9);
        lines.push_back(TrimText(ReadLine(ReadChannel)));
        TakeSetting(lines.back(), settings);
    }
    CloseChannel(ReadChannel);
}

void WriteSchedule(const std::string& path, std::vector<std::string>& lines, const std::string& newName)
{
    for (auto& line : lines)
        if (HasKey(line, "NAME=", 5))
            line = JoinText({"NAME=", newName});
    OpenForWriting(path, WriteChannel);
    for (const auto& line : lines)
        WriteLine(WriteChannel, line);
    CloseChannel(WriteChannel);
}
