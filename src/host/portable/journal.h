// The journal of an in-place write: the old and the new content of a file
// and the steps of the write, made durable before the first byte of the
// file is overwritten, so that a run after a cut (power, crash, kill -9)
// can put the old bytes back. This part is the format and the judgement,
// the same on every host; writing, syncing and finding a journal is the
// write-back's (write_back_journal.h).
//
// A journal holds, after a header line "velktag journal 2", the file's
// host path, the old and the new content with their lengths and CRC-32
// checksums, the steps of the write in their order, and a last line with
// the CRC-32 of everything before it. A journal cut short or changed fails
// that last checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One step of an in-place write; each is made durable before the next one
// starts, so that a cut falls within one step.
struct JournalStep {
    enum class Kind : uint8_t {
        Write,  // the new content's bytes [from, to) written at from
        Cut,    // the file cut to the length to
        Whole,  // the new content at once, written and cut with no sync between (a journal of format 1)
    };
    Kind kind = Kind::Write;
    uint64_t from = 0;
    uint64_t to = 0;
};

struct JournalRecord {
    std::string path;   // the file's host path as its run named it; empty in format 1
    std::string old;    // the file's bytes before the write
    std::string fresh;  // the bytes the write puts there
    std::vector<JournalStep> steps;
};

// The most a journal may be: two contents of the 16 MiB a run reads at
// most, and room for the path and the header. A larger one is no run's and
// is never read.
constexpr size_t JournalSizeLimit = (size_t{32} << 20) + 65536;

// The steps of an in-place write from a content of oldLength bytes to one
// of newLength: the part beyond the old end first where it grows (which
// overwrites nothing), the new bytes over the old ones, then the cut where
// it shrinks.
std::vector<JournalStep> InPlaceSteps(size_t oldLength, size_t newLength);

// The file's content once the first count steps are done: the old content
// for 0, the new one after the last.
std::string ContentAfterSteps(const JournalRecord& record, size_t count);

// The CRC-32 of ISO-HDLC (zlib's, gzip's): 0xCBF43926 for "123456789".
uint32_t JournalChecksum(const std::string& bytes);

std::string EncodeJournal(const JournalRecord& record);

enum class JournalRead {
    Whole,         // a journal of this program's, record filled in
    Unfinished,    // cut short or changed: its write never began, since a journal is synced before it
    OtherVersion,  // whole, but of a format this program does not know
};

// What bytes hold; record untouched unless Whole. A journal of format 1
// (no path, one step with no sync inside) is read too.
JournalRead DecodeJournal(const std::string& bytes, JournalRecord& record);

// Whether file is what a cut can leave while one step turns the content
// before into after: its length between theirs, and each byte one of
// theirs at its place, or a zero past the shorter one's end (space taken
// but not yet written).
bool CutWithinStep(const std::string& before, const std::string& after, const std::string& file);

enum class JournalVerdict {
    PutBack,       // a cut within step `step`: the steps up to it are undone, the old content goes back
    Finished,      // the file is whole, old or new: the journal is only left over
    NotThisWrite,  // another program's change, or another file: left alone
};

struct JournalJudgement {
    JournalVerdict verdict = JournalVerdict::NotThisWrite;
    size_t step = 0;  // for PutBack: from 1
};

// What a journal means for the file that holds current: the file is this
// write's cut state only where a cut within one of its steps can leave it.
// A shorter, empty or edited copy put there since is none of them.
JournalJudgement JudgeJournal(const JournalRecord& record, const std::string& current);

// The journal's name beside the file: hidden, so that it has no DOS form.
std::string JournalNameBeside(const std::string& fileName);

// Its name in the state directory, where the file's own directory cannot
// be written: by the file's path, which the journal holds to tie it to
// its file ("SCHEDULE.BBS-" and 16 hex digits of the path's FNV-1a hash).
std::string JournalNameInState(const std::string& path);

// The end that every journal's name has.
extern const char JournalNameEnd[];
