#include "schedule/schedule_file.h"

#include "runtime/errors.h"
#include "runtime/text.h"
#include "schedule/line_file.h"

namespace {

constexpr int ReadChannel = 1;
constexpr int WriteChannel = 2;

// Whether the line begins with the key (upper case), its letters a to z
// taken as A to Z.
bool HasKey(const std::string& line, std::string_view key)
{
    if (line.size() < key.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (UpperLetter(line[i]) != key[i])
            return false;
    return true;
}

// The first key that matches decides; a later line of the same key replaces
// the value, an empty one too.
void TakeSetting(const std::string& line, NodeSettings& settings)
{
    for (const SettingKey& setting : SettingKeys) {
        if (HasKey(line, setting.key)) {
            settings.*setting.value = MidText(line, setting.start, setting.length);
            return;
        }
    }
}

// Reads the lines of the file open on channel 1 and closes it.
void ReadLines(std::vector<std::string>& lines, NodeSettings& settings)
{
    while (!AtEndOfFile(ReadChannel)) {
        // The table is never overrun: a 51st line refuses the file.
        if (lines.size() == ScheduleCapacity)
            RaiseError(9);
        lines.push_back(TrimText(ReadLine(ReadChannel)));
        TakeSetting(lines.back(), settings);
    }
    CloseChannel(ReadChannel);
}

}  // namespace

bool SettingsComplete(const NodeSettings& settings)
{
    for (const SettingKey& setting : SettingKeys)
        if ((settings.*setting.value).empty())
            return false;
    return true;
}

void ReadSchedule(const std::string& path, std::vector<std::string>& lines, NodeSettings& settings)
{
    OpenForReading(path, ReadChannel);
    ReadLines(lines, settings);
}

void ReadMaster(const std::string& path, std::vector<std::string>& lines, NodeSettings& settings)
{
    OpenForReading(path, ReadChannel, ReadAs::OnlyRead);
    ReadLines(lines, settings);
}

bool NoteSchedule(const std::string& path)
{
    if (!OpenForReadingIfThere(path, ReadChannel))
        return false;
    // Read whole, so that its write-back refuses any change since; a
    // failure to read it fails the run, as without a master.
    ReadThrough(ReadChannel);
    CloseChannel(ReadChannel);
    return true;
}

void WriteSchedule(const std::string& path, std::vector<std::string>& lines, const std::string& newName,
                   const std::string& master)
{
    for (auto& line : lines)
        if (HasKey(line, "NAME="))
            line = JoinText({"NAME=", newName});
    OpenForWriting(path, WriteChannel, master);
    for (const auto& line : lines)
        WriteLine(WriteChannel, line);
    CloseChannel(WriteChannel);
}
