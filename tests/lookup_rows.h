// The lookup of completed names as it is on every host, case-sensitive or
// not: a tree below a drive's root, and the entry each name below it finds.
// Each host's lookup test makes the tree its own way, looks the names up
// and opens them through DosOpenFile.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/dos_files.h"

// The tree, spelt as a host would spell it, "/" between parts; each file
// holds its own path.
inline const std::vector<std::string> LookUpDirectories = {
    "BBS", "bbs2", "Mixed", "longdirname", "abcdefgh.ijk", "cut", ".hidden", "my.bbs.d", "a+b", "tilde",
    "backup", "verylongdirectoryname"};
inline const std::vector<std::string> LookUpFiles = {
    "BBS/SCHEDULE.BBS", "bbs2/schedule.bbs", "Mixed/Schedule.Bbs", "longdirname/x.txt", "abcdefgh.ijk/x.txt",
    "cut/schedule.bbsx", "file.txt", ".hidden/x", "my.bbs.d/SCHEDULE.BBS", "a+b/SCHEDULE.BBS", "readme",
    "tilde/Schedule.bbs", "tilde/SCHEDULE.BBS~", "backup/SCHEDULE.BBS~", "verylongdirectoryname/schedule.bbs"};

struct LookUpRow {
    std::string name;   // below the root, as the caller spells it
    uint16_t error;
    std::string found;  // the file found, when error is DosOk, as the host spells it
    const char* rule;
};

inline void PrintTo(const LookUpRow& row, std::ostream* out)
{
    *out << row.name << " (" << row.rule << ")";
}

inline const std::vector<LookUpRow> LookUpRows = {
    {"BBS\\SCHEDULE.BBS", DosOk, "BBS/SCHEDULE.BBS", "spelt as given"},
    {"bbs2\\schedule.bbs", DosOk, "bbs2/schedule.bbs", "spelt in lower case"},
    {"BBS2\\SCHEDULE.BBS", DosOk, "bbs2/schedule.bbs", "the whole name ignoring case"},
    {"MIXED\\SCHEDULE.BBS", DosOk, "Mixed/Schedule.Bbs", "mixed case ignored"},
    {"my.bbs.d\\SCHEDULE.BBS", DosOk, "my.bbs.d/SCHEDULE.BBS", "two dots, spelt"},
    {"MY.BBS.D\\SCHEDULE.BBS", DosOk, "my.bbs.d/SCHEDULE.BBS", "two dots, case ignored"},
    {"a+b\\SCHEDULE.BBS", DosOk, "a+b/SCHEDULE.BBS", "a character DOS refuses, spelt"},
    {"A+B\\SCHEDULE.BBS", DosOk, "a+b/SCHEDULE.BBS", "a character DOS refuses, case ignored"},
    {".hidden\\x", DosOk, ".hidden/x", "a leading dot, spelt"},
    {".HIDDEN\\X", DosOk, ".hidden/x", "a leading dot, case ignored"},
    {"LONGDIRNAME\\X.TXT", DosOk, "longdirname/x.txt", "a long name ignoring case"},
    {"verylongdirectoryname\\SCHEDULE.BBS", DosOk, "verylongdirectoryname/schedule.bbs", "a long name, spelt"},
    {"LONGDIRN.AME\\X.TXT", DosPathNotFound, "", "no host name is cut"},
    {"VERYLONG.DIR\\SCHEDULE.BBS", DosPathNotFound, "", "no host name is cut, however long"},
    {"verylongdirectorynamX\\SCHEDULE.BBS", DosPathNotFound, "", "a long spelling that matches no cut"},
    {"ABCDEFGHIJK\\X.TXT", DosOk, "abcdefgh.ijk/x.txt", "by the spelling's 8.3 cut"},
    {"abcdefgh.ijkl\\x.txt", DosOk, "abcdefgh.ijk/x.txt", "by the cut of a long extension"},
    {"ABCDEFGHIJK\\OTHER.TXT", DosFileNotFound, "", "a missing file in a directory found by its cut"},
    {"README.", DosOk, "readme", "by the cut that drops a trailing dot"},
    {"CUT\\SCHEDULE.BBS", DosFileNotFound, "", "a long host extension is not cut"},
    {"TILDE\\SCHEDULE.BBS", DosOk, "tilde/Schedule.bbs", "an editor's backup beside the file"},
    {"BACKUP\\SCHEDULE.BBS", DosFileNotFound, "", "an editor's backup alone"},
    {"BBS\\MISSING.BBS", DosFileNotFound, "", "a missing last part"},
    {"NOPE\\SCHEDULE.BBS", DosPathNotFound, "", "a missing directory"},
    {"BBS\\NOPE\\DEEPER\\X", DosPathNotFound, "", "a missing directory further down"},
    {"FILE.TXT\\X", DosPathNotFound, "", "a file as directory part"},
    {"BBS\\new+file", DosBadName, "", "a missing part DOS refuses"},
    {"c+d\\SCHEDULE.BBS", DosBadName, "", "a missing directory DOS refuses"},
    {"NOPE\\A+B\\SCHEDULE.BBS", DosBadName, "", "a character DOS refuses below a missing directory"},
    {"NOPE\\A*B\\SCHEDULE.BBS", DosBadName, "", "a star below a missing directory"},
    {"NOPE\\A?B\\SCHEDULE.BBS", DosBadName, "", "a question mark below a missing directory"},
    {"NOPE\\A;B\\SCHEDULE.BBS", DosBadName, "", "a semicolon below a missing directory"},
    {"NOPE\\A.B.C\\SCHEDULE.BBS", DosBadName, "", "a second dot below a missing directory"},
    {"NOPE\\LONGDIRNAME.X\\SCHEDULE.BBS", DosBadName, "", "a part too long below a missing directory"},
    {"NOPE\\A+B", DosBadName, "", "a last part DOS refuses below a missing directory"},
    {"BBS\\NOPE\\DEEPER\\A+B", DosBadName, "", "a last part DOS refuses further down"},
    {"FILE.TXT\\A+B", DosBadName, "", "a part DOS refuses below a file"},
    {"a+b\\NOPE\\SCHEDULE.BBS", DosPathNotFound, "", "a part there as spelt keeps its host rule"},
};

// The first bytes of the file a handle reads, the handle closed: the path
// of a file of the tree.
inline std::string ReadThrough(DosHandle handle)
{
    char buffer[64];
    uint16_t done = 0;
    DosReadFile(handle, buffer, sizeof buffer, done);
    DosCloseFile(handle);
    return std::string(buffer, done);
}
