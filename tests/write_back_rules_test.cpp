// The write-back's rules, each step's failure and each moment of a cut,
// over the fake host (fake_host.h): the same policy both hosts run, with
// POSIX's exchange and Windows' two renames of ReplaceFileW. Built into
// both hosts' suites; the real ones are the end-to-end tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fake_host.h"
#include "host/write_back.h"
#include "host/write_back_left_overs.h"

namespace {

const std::string Name = "SCHEDULE.BBS";
const std::string Old = "NAME=My BBS\r\nNET=123\r\nNODE=45\r\n";
const std::string New = "NAME=My BBS ~VELK Zone 1/919 - .J91074\r\nNET=123\r\nNODE=45\r\n";
const std::string Shorter = "NAME=X\r\n";

struct Outcome {
    DosStatus answer;
    std::string file;
    std::set<std::string> names;  // of the BBS directory and the state directory
};

std::set<std::string> NamesOf(const FakeDisk& disk)
{
    std::set<std::string> names;
    for (const FakeDirectory* directory : {&disk.names, &disk.state})
        for (const auto& entry : *directory)
            names.insert(entry.first);
    return names;
}

// The read's open as dos_files.cpp makes it: a replace cut between its
// renames undone, what a cut left mended; the bytes then read, kept whole
// or, where keepBytes is false (no memory for them), by size alone.
DosStatus OpenAndRead(FakeDisk& disk, FileAsRead& asRead, bool keepBytes, bool made)
{
    OwnedHostFile file;
    FileIdentity identity;
    DosStatus status = FakeOpen(disk, Name, false, file, identity);
    if (status.error == DosFileNotFound) {
        bool putBack = false;
        if (DosFailed(status = UndoCutReplace(Name, made, putBack)) || !putBack)
            return DosFailed(status) ? status : DosAnswer(DosFileNotFound);
        status = FakeOpen(disk, Name, false, file, identity);
    }
    bool putBack = false;
    if (!DosFailed(status))
        status = MendBeforeRead(*file, identity, putBack);
    if (!DosFailed(status))
        asRead = FileAsRead{true, identity, keepBytes, keepBytes ? FakeBytesAt(disk.names, Name) : ""};
    return status;
}

// One run: the file read, then written back with content.
// made: the run makes the file from a master where its name holds nothing.
Outcome RunOn(FakeDisk& disk, const std::string& content, bool keepBytes = true, bool made = true)
{
    FakeHostOn on(disk);
    FileAsRead asRead;
    DosStatus status = OpenAndRead(disk, asRead, keepBytes, made);
    OwnedHostFile file;
    FileIdentity identity;
    if (!DosFailed(status))
        status = FakeOpen(disk, Name, true, file, identity);
    if (!DosFailed(status))
        status = WriteBackFile(*file, content, asRead);
    return Outcome{status, FakeBytesAt(disk.names, Name), NamesOf(disk)};
}

// A run cut at its cutAt-th call: what it left.
void CutRun(FakeDisk& disk, const std::string& content)
{
    try {
        RunOn(disk, content);
        ADD_FAILURE() << "never cut";
    } catch (const FakeCut&) {
    }
    LetGoOfAll(disk);
}

struct Way {
    const char* what;
    FakeKind kind;
    uint32_t links;
    bool besideWritable;
    bool exchanges;
    bool reserves;
    std::string content;
};

const Way Ways[] = {
    {"POSIX, exchanged", FakeKind::Posix, 1, true, true, true, New},
    {"POSIX, renamed where no exchange is", FakeKind::Posix, 1, true, false, true, New},
    {"Windows, replaced", FakeKind::Windows, 1, true, true, true, New},
    {"POSIX, in place", FakeKind::Posix, 2, true, true, true, New},
    {"POSIX, in place, shorter", FakeKind::Posix, 2, true, true, true, Shorter},
    {"POSIX, in place, no reservation (FAT)", FakeKind::Posix, 2, true, true, false, New},
    {"POSIX, in place, the journal in the state directory", FakeKind::Posix, 2, false, true, true, New},
    {"Windows, in place", FakeKind::Windows, 2, true, true, false, New},
};

FakeDisk DiskFor(const Way& way)
{
    FakeDisk disk;
    disk.kind = way.kind;
    disk.links = way.links;
    disk.besideWritable = way.besideWritable;
    disk.exchanges = way.exchanges;
    disk.reserves = way.reserves;
    FakePut(disk, Name, Old);
    return disk;
}

// The calls of a clean run of the way, each with its occurrence.
std::vector<std::pair<std::string, int>> CallsOf(const Way& way)
{
    FakeDisk disk = DiskFor(way);
    Outcome clean = RunOn(disk, way.content);
    EXPECT_FALSE(DosFailed(clean.answer)) << way.what;
    EXPECT_EQ(clean.file, way.content) << way.what;
    EXPECT_EQ(clean.names, std::set<std::string>{Name}) << way.what;
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, int> seen;
    for (const std::string& call : disk.calls)
        calls.push_back({call, ++seen[call]});
    return calls;
}

// The next run, on what a failed or cut one left: the new file, nothing
// beside it.
void NextRunMends(FakeDisk& disk, const Way& way, const std::string& where)
{
    disk.failing.clear();
    disk.cutAt = 0;
    Outcome next = RunOn(disk, way.content);
    EXPECT_FALSE(DosFailed(next.answer)) << where;
    EXPECT_EQ(next.file, way.content) << where;
    EXPECT_EQ(next.names, std::set<std::string>{Name}) << where;
}

bool Said(const FakeDisk& disk, Say words)
{
    return std::find(disk.notices.begin(), disk.notices.end(), words) != disk.notices.end();
}

// Every call of every way failing in turn: the file is the old one, or
// the new one with the failure saying so; nothing is left beside it but
// the old file or the journal that the words name; and the next run
// writes it.
TEST(WriteBackRules, EachStepThatFailsLeavesTheFileAsTheAnswerSays)
{
    for (const Way& way : Ways) {
        for (const auto& [call, when] : CallsOf(way)) {
            std::string where = std::string(way.what) + ": " + call + " #" + std::to_string(when) + " fails";
            FakeDisk disk = DiskFor(way);
            disk.failing[call] = {when};
            Outcome failed = RunOn(disk, way.content);
            size_t left = 1 + Said(disk, Say::OldFileBeside) + Said(disk, Say::JournalNotRemoved);
            if (!DosFailed(failed.answer)) {
                EXPECT_EQ(failed.file, way.content) << where;
            } else if (failed.answer.fileLeft == FileReplaced) {
                EXPECT_EQ(failed.file, way.content) << where;
            } else {
                EXPECT_EQ(failed.answer.fileLeft, FileAsItWas) << where;
                EXPECT_EQ(failed.file, Old) << where;
            }
            EXPECT_EQ(failed.names.size(), left) << where;
            NextRunMends(disk, way, where);
        }
    }
}

// Every moment of every way cut: SCHEDULE.BBS old, new or torn with its
// journal, or between ReplaceFileW's renames the old file aside and the
// new one beside; the next run puts it right and says what it mended.
TEST(WriteBackRules, ACutAtAnyCallIsMendedByTheNextRun)
{
    for (const Way& way : Ways) {
        size_t count = CallsOf(way).size();
        for (size_t at = 1; at <= count; ++at) {
            std::string where = std::string(way.what) + ": cut at call " + std::to_string(at);
            FakeDisk disk = DiskFor(way);
            disk.cutAt = static_cast<int>(at);
            CutRun(disk, way.content);
            std::string left = FakeBytesAt(disk.names, Name);
            bool torn = left != Old && left != way.content && left != "(none)";
            bool between = left == "(none)";
            bool beside = disk.names.size() > 1 && !torn && !between;
            if (torn) {
                EXPECT_EQ(NamesOf(disk).count(".SCHEDULE.BBS.velktag-journal") +
                              NamesOf(disk).count("1-" + std::to_string(disk.names[Name]->number) + ".velktag-journal"),
                          1u)
                    << where;
            }
            if (between) {
                EXPECT_EQ(FakeBytesAt(disk.names, ".SCHEDULE.BBS.velktag-old"), Old) << where;
            }
            disk.notices.clear();
            NextRunMends(disk, way, where);
            if (torn) {
                EXPECT_TRUE(Said(disk, Say::JournalPutBack)) << where;
            }
            if (between) {
                EXPECT_TRUE(Said(disk, Say::ReplaceUndone)) << where;
            }
            if (beside) {
                EXPECT_TRUE(Said(disk, Say::LeftOverRemoved) || Said(disk, Say::JournalUnfinished) ||
                            disk.notices.empty())
                    << where;
            }
        }
    }
}

// The steps whose failure leaves something other than the old file alone,
// and what the words then say, by name.
TEST(WriteBackRules, AFailureOnceTheNewFileIsInPlaceSaysSo)
{
    struct Case {
        const char* what;
        FakeKind kind;
        std::vector<std::pair<std::string, std::vector<int>>> failing;
        std::string file;           // what the name holds after
        uint8_t left;               // the answer's fileLeft
        std::vector<std::string> names;  // beside SCHEDULE.BBS
        Say said;
    } cases[] = {
        {"the directory's sync", FakeKind::Posix, {{"HostSyncDirectory", {1}}}, New, FileReplaced, {}, Say::Meaning},
        {"the old file's removal: it goes back", FakeKind::Posix, {{"HostRemoveName", {1}}}, Old, FileAsItWas, {},
         Say::Meaning},
        {"the old file's removal, its way back done, the new file's removal", FakeKind::Posix,
         {{"HostRemoveName", {1}}, {"HostDropBeside", {1}}}, Old, FileAsItWas, {".SCHEDULE.BBS.velktag-new"},
         Say::NewFileLeft},
        {"the old file's removal and its way back", FakeKind::Posix,
         {{"HostRemoveName", {1}}, {"HostExchangeBack", {1}}}, New, FileReplaced, {".SCHEDULE.BBS.velktag-new"},
         Say::OldFileBeside},
        {"ReplaceFileW's second rename: the old file goes back", FakeKind::Windows,
         {{"ReplaceFileW's second rename", {1}}}, Old, FileAsItWas, {}, Say::Meaning},
        {"the second rename and the old file's way back: the new one takes the name", FakeKind::Windows,
         {{"ReplaceFileW's second rename", {1}}, {"HostMoveIn", {1}}}, New, FileReplaced,
         {".SCHEDULE.BBS.velktag-old"}, Say::OldFileBeside},
        {"the second rename and both ways out: the name holds nothing", FakeKind::Windows,
         {{"ReplaceFileW's second rename", {1}}, {"HostMoveIn", {1, 2}}}, "(none)", FileSetAside,
         {".SCHEDULE.BBS.velktag-new", ".SCHEDULE.BBS.velktag-old"}, Say::Meaning},
    };
    for (const Case& c : cases) {
        FakeDisk disk;
        disk.kind = c.kind;
        FakePut(disk, Name, Old);
        for (const auto& [call, when] : c.failing)
            disk.failing[call] = when;
        Outcome failed = RunOn(disk, New);
        EXPECT_TRUE(DosFailed(failed.answer)) << c.what;
        EXPECT_EQ(failed.answer.fileLeft, c.left) << c.what;
        EXPECT_EQ(failed.file, c.file) << c.what;
        std::set<std::string> names(c.names.begin(), c.names.end());
        if (c.file != "(none)")
            names.insert(Name);
        EXPECT_EQ(failed.names, names) << c.what;
        if (c.said != Say::Meaning) {
            EXPECT_TRUE(Said(disk, c.said)) << c.what;
        }
        NextRunMends(disk, Ways[0], c.what);
    }
}

// Another program's change made between two steps of the write-back: one
// that the look after it can see is never overwritten nor lost (70, the
// file as the other program left it). Kept by its size alone, a file
// changed to the same size after the exchange is the one change no look
// sees; in place the last look reads the file again and sees it. A new
// owner, mode, link or ACL, which the new file would not have, is seen
// before and after the exchange alike.
TEST(WriteBackRules, AChangeBetweenTwoStepsIsSeenByTheLookAfterIt)
{
    auto appended = [](FakeFile& file) { file->bytes += "EVENT=MAIL\r\n"; };
    auto sameSize = [](FakeFile& file) { file->bytes[6] = 'X'; };
    auto chmodded = [](FakeFile& file) { ++file->metadata; };
    const std::string oldAside = ".SCHEDULE.BBS.velktag-new";  // where POSIX's exchange puts the old file
    const std::string backup = ".SCHEDULE.BBS.velktag-old";    // where ReplaceFileW puts it
    struct Case {
        const char* what;
        FakeKind kind;
        uint32_t links;
        const char* after;  // the change comes once this call is done
        std::string at;     // where the file read is then
        bool kept;
        std::function<void(FakeFile&)> change;
        bool seen;
        bool exchanges = true;  // the file system exchanges two names
    } cases[] = {
        {"exchanged, the same size", FakeKind::Posix, 1, "HostExchangeWithName", oldAside, true, sameSize, true},
        {"exchanged, a line appended, kept by size", FakeKind::Posix, 1, "HostExchangeWithName", oldAside, false,
         appended, true},
        {"exchanged, the same size, kept by size", FakeKind::Posix, 1, "HostExchangeWithName", oldAside, false,
         sameSize, false},
        {"replaced, the same size", FakeKind::Windows, 1, "HostExchangeWithName", backup, true, sameSize, true},
        {"replaced, a line appended, kept by size", FakeKind::Windows, 1, "HostExchangeWithName", backup, false,
         appended, true},
        {"before the exchange, the same size", FakeKind::Posix, 1, "HostSync", Name, true, sameSize, true},
        {"in place, once the journal is made", FakeKind::Posix, 2, "HostMakeIn", Name, true, sameSize, true},
        {"in place, once the journal is made, kept by size", FakeKind::Posix, 2, "HostMakeIn", Name, false,
         sameSize, true},
        {"before the exchange, a chmod", FakeKind::Posix, 1, "HostSync", Name, true, chmodded, true},
        {"exchanged, a chmod of the old file aside", FakeKind::Posix, 1, "HostExchangeWithName", oldAside, true,
         chmodded, true},
        {"replaced, a chmod of the old file aside", FakeKind::Windows, 1, "HostExchangeWithName", backup, true,
         chmodded, true},
        {"renamed where no exchange is, a chmod before the rename", FakeKind::Posix, 1, "HostExchangeWithName", Name,
         true, chmodded, true, false},
    };
    for (const Case& c : cases) {
        FakeDisk disk;
        disk.kind = c.kind;
        disk.links = c.links;
        disk.exchanges = c.exchanges;
        FakePut(disk, Name, Old);
        std::string changed;
        disk.raceAfter = c.after;
        disk.race = [&](FakeDisk& d) {
            FakeFile& file = d.names.at(c.at);
            std::string before = file->bytes;
            c.change(file);
            if (file->bytes != before)
                file->written = ++d.clock;
            changed = file->bytes;
        };
        Outcome run = RunOn(disk, New, c.kept);
        ASSERT_FALSE(changed.empty()) << c.what << ": the other program never came";
        if (c.seen) {
            EXPECT_EQ(run.answer.error, DosAccessDenied) << c.what;
            EXPECT_EQ(run.answer.extended, DosSharingViolation) << c.what;
            EXPECT_EQ(run.file, changed) << c.what;
        } else {
            EXPECT_FALSE(DosFailed(run.answer)) << c.what;
            EXPECT_EQ(run.file, New) << c.what;
        }
        EXPECT_EQ(run.names, std::set<std::string>{Name}) << c.what;
    }
}

// A file that another program holds open or locked is left to it: the
// left-overs beside a file, the old file set aside with the name empty.
TEST(WriteBackRules, WhatARunStillHoldsIsLeftToIt)
{
    for (FakeKind kind : {FakeKind::Posix, FakeKind::Windows}) {
        FakeDisk disk;
        disk.kind = kind;
        FakePut(disk, Name, Old);
        FakePut(disk, ".SCHEDULE.BBS.velktag-new", "partly new");
        disk.names[".SCHEDULE.BBS.velktag-new"]->held = true;
        Outcome run = RunOn(disk, Old);
        EXPECT_EQ(run.names.count(".SCHEDULE.BBS.velktag-new"), 1u) << "held, so not removed";
        EXPECT_FALSE(Said(disk, Say::LeftOverRemoved));

        FakeDisk cut;
        cut.kind = kind;
        FakePut(cut, ".SCHEDULE.BBS.velktag-old", Old);
        FakePut(cut, ".SCHEDULE.BBS.velktag-new", New);
        cut.names[".SCHEDULE.BBS.velktag-old"]->held = true;
        Outcome missing = RunOn(cut, New);
        EXPECT_EQ(missing.answer.error, DosFileNotFound) << "the replace is still going on";
        EXPECT_EQ(missing.names.size(), 2u);
    }
}

// Beside a name that holds nothing, only the old file set aside with its
// new file is put back, and a new file alone that no run holds removed
// where the run makes the file again (a making cut short); anything else
// is the operator's, and said.
TEST(WriteBackRules, OnlyACutBetweenTheRenamesIsPutBack)
{
    enum class Then { PutBack, Removed, LeftAlone, Held, AllThereIs };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        Then then;
        bool held = false;
        bool made = true;
    } cases[] = {
        {"the old file aside, the new one beside", {{".SCHEDULE.BBS.velktag-old", Old}, {".SCHEDULE.BBS.velktag-new", New}},
         Then::PutBack},
        {"the old file aside, held, the new one beside",
         {{".SCHEDULE.BBS.velktag-old", Old}, {".SCHEDULE.BBS.velktag-new", New}}, Then::Held, true},
        {"the old file aside alone", {{".SCHEDULE.BBS.velktag-old", Old}}, Then::LeftAlone},
        {"the new file alone", {{".SCHEDULE.BBS.velktag-new", New}}, Then::Removed},
        {"the new file alone, held by a run", {{".SCHEDULE.BBS.velktag-new", New}}, Then::Held, true},
        {"the new file alone, no master to make it", {{".SCHEDULE.BBS.velktag-new", New}}, Then::AllThereIs, false,
         false},
        {"another file's", {{".OTHER.BBS.velktag-old", Old}, {".OTHER.BBS.velktag-new", New}}, Then::LeftAlone},
    };
    for (const Case& c : cases) {
        FakeDisk disk;
        for (const auto& [name, bytes] : c.files)
            FakePut(disk, name, bytes);
        if (c.held)
            disk.names[c.files[0].first]->held = true;
        Outcome run = RunOn(disk, New, true, c.made);
        EXPECT_EQ(run.file, c.then == Then::PutBack ? New : "(none)") << c.what;
        EXPECT_EQ(Said(disk, Say::ReplaceUndone), c.then == Then::PutBack) << c.what;
        bool ofTheFile = std::string(c.files[0].first).find("OTHER") == std::string::npos;
        EXPECT_EQ(Said(disk, Say::LeftOverLeftAlone), c.then == Then::LeftAlone && ofTheFile) << c.what;
        // The new file of one put back is removed, and said, as beside any file.
        EXPECT_EQ(Said(disk, Say::LeftOverRemoved), c.then == Then::Removed || c.then == Then::PutBack) << c.what;
        EXPECT_EQ(Said(disk, Say::LeftOverHeld), c.then == Then::Held) << c.what;
        EXPECT_EQ(Said(disk, Say::NewFileAlone), c.then == Then::AllThereIs) << c.what;
        if (c.then != Then::PutBack) {
            EXPECT_EQ(run.names.size(), c.then == Then::Removed ? 0u : c.files.size()) << c.what;
        }
    }
}

}  // namespace
