// The journal of an in-place write: the file's path, its old and its new
// content, made durable before the first byte of the file is overwritten,
// so that a run after a cut (power, crash, kill -9) can put the old bytes
// back. This part is the format and the judgement, the same on every host;
// writing, syncing and finding a journal is the write-back's
// (write_back_journal.h).
//
// A journal holds, after a header line "velktag journal 2", the file's
// host path (in the state directory; beside the file, its place ties it to
// the file and the path is empty), the old and the new content with their lengths and CRC-32
// checksums, and a last line with the CRC-32 of everything before it. A
// journal cut short or changed fails that last checksum. One of format 1
// (the file's numbers instead of its path) is still read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct JournalRecord {
    std::string path;   // in the state directory, the file's host path; empty beside the file and in format 1
    std::string old;    // the file's bytes before the write
    std::string fresh;  // the bytes the write puts there
};

// The most a journal may be: two contents of the 16 MiB a run reads at
// most, and room for the path and the header. A larger one is no run's
// and is never read.
constexpr size_t JournalSizeLimit = (size_t{32} << 20) + 65536;

// The CRC-32 of ISO-HDLC (zlib's, gzip's): 0xCBF43926 for "123456789".
uint32_t JournalChecksum(const std::string& bytes);

std::string EncodeJournal(const JournalRecord& record);

enum class JournalRead {
    Whole,         // a journal of this program's, record filled in
    Unfinished,    // cut short or changed: its write never began, since a journal is synced before it
    OtherVersion,  // whole, but of a format this program does not know
};

// What bytes hold; record untouched unless Whole.
JournalRead DecodeJournal(const std::string& bytes, JournalRecord& record);

enum class JournalVerdict {
    PutBack,       // what a cut in the middle of this write leaves: the old content goes back
    Finished,      // the file is whole, old or new: the journal is only left over
    NotThisWrite,  // another program's change since, or another file: left alone
};

// What a journal means for the file that holds current. The write's own
// writes and its cut come between two syncs, so a cut may leave any of
// them on the disk and not the others, but nothing else: a length between
// the old and the new one, and at each place the old byte, the new byte,
// or a zero past the shorter content's end (space taken, not yet
// written). A shorter, empty or edited copy put there since is none of
// those, and is never rolled back.
JournalVerdict JudgeJournal(const JournalRecord& record, const std::string& current);

// The journal's name beside the file: hidden, so that it has no DOS form.
std::string JournalNameBeside(const std::string& fileName);

// Its name in the state directory, where the file's own directory cannot
// be written: by the file's path, which the journal holds to tie it to
// its file (the path's last part and 16 hex digits of its FNV-1a hash).
std::string JournalNameInState(const std::string& path);

// The end that every journal's name has.
extern const char JournalNameEnd[];
