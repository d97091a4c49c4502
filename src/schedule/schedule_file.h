// The schedule file: read into the line table, the node's settings, the
// write-back.
#pragma once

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

// Reads the file on channel 1 into lines (trimmed) and takes the settings.
void ReadSchedule(const std::string& path, std::vector<std::string>& lines, NodeSettings& settings);

// Puts "NAME=" and the new name into every NAME= line, then writes every
// line to the file on channel 2 and closes it, so the file is complete on
// the disk when this returns.
void WriteSchedule(const std::string& path, std::vector<std::string>& lines, const std::string& newName);
