// The schedule file: read into the line table, the node's settings, the
// write-back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The table holds this many lines; a longer file is refused with 9.
constexpr size_t ScheduleCapacity = 50;

struct NodeSettings {
    std::string net;
    std::string node;
    std::string name;
    std::string city;
    std::string area;
};

// The line that begins with a key (its letters compared upper-cased) gives
// its setting the characters from start (counted from 1), at most length.
struct SettingKey {
    const char* key;
    size_t start;
    size_t length;  // npos: the rest of the line
    std::string NodeSettings::*value;
};

// The keys in the order they are tested, which is the order they are told.
inline constexpr SettingKey SettingKeys[] = {
    {"NET=", 5, 3, &NodeSettings::net},
    {"NODE=", 6, 3, &NodeSettings::node},
    {"NAME=", 6, std::string::npos, &NodeSettings::name},
    {"CITY=", 6, std::string::npos, &NodeSettings::city},
    {"AREA=", 6, 3, &NodeSettings::area},
};

// Whether every setting has a value.
bool SettingsComplete(const NodeSettings& settings);

// Reads the file on channel 1 into lines (trimmed) and takes the settings.
void ReadSchedule(const std::string& path, std::vector<std::string>& lines, NodeSettings& settings);

// The same of a master copy: a file only read, never written.
void ReadMaster(const std::string& path, std::vector<std::string>& lines, NodeSettings& settings);

// Opens the file on channel 1, reads it whole and closes it, so that its
// write-back finds it as it was read (what a cut left of it mended first);
// false when the name holds nothing, which its write-back then finds so.
bool NoteSchedule(const std::string& path);

// Puts "NAME=" and the new name into every NAME= line, then writes every
// line to the file on channel 2 and closes it, so the file is complete on
// the disk when this returns. A file not there is made in the likeness of
// the master, when one was read.
void WriteSchedule(const std::string& path, std::vector<std::string>& lines, const std::string& newName,
                   const std::string& master = "");
