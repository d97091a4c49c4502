// The journal of an in-place write: the old bytes of a file, made durable
// before the first of them is overwritten, so that a run after a cut
// (power, crash, kill -9) can put them back. This part is the format and
// the judgement, the same on every host; writing, syncing and finding a
// journal is the host's own (posix/journal_posix.h).
//
// A journal holds, after a header line "velktag journal 1", the file's
// identity (the volume's and the file's numbers, as the host gives them), the old and
// the new content with their lengths and CRC-32 checksums, and a last line
// with the CRC-32 of everything before it. A journal cut short or changed
// fails that last checksum.
#pragma once

#include <cstdint>
#include <string>

struct JournalRecord {
    uint64_t volume = 0;
    uint64_t fileNumber = 0;
    std::string old;    // the file's bytes before the write
    std::string fresh;  // the bytes the write puts there
};

// The CRC-32 of ISO-HDLC (zlib's, gzip's): 0xCBF43926 for "123456789".
uint32_t JournalChecksum(const std::string& bytes);

std::string EncodeJournal(const JournalRecord& record);

// False, record untouched, when bytes are no whole journal of this format.
bool DecodeJournal(const std::string& bytes, JournalRecord& record);

enum class JournalVerdict {
    PutBack,     // the file is a mix of old and new bytes (a cut write): the old ones go back
    Finished,    // the file is whole, old or new: the journal is only left over
    NotThisFile, // another file, or one changed since: left alone
};

// What a journal found for a file means for the file that holds current.
// A cut write leaves at each place an old byte, a new byte or a zero (space
// reserved but not yet written), and no more bytes than the longer of the
// two contents; anything else is not this write's doing. The identity is
// not compared: a volume attached again (a loop device, FUSE, a USB disk)
// has another device number, and fusefat numbers its files anew at each
// mount; the journal's place (beside the file, or named by the identity)
// ties it to its file.
JournalVerdict JudgeJournal(const JournalRecord& record, const std::string& current);

// The journal's name beside the file: hidden, so that it has no DOS form.
std::string JournalNameBeside(const std::string& fileName);

// Its name in the state directory, where the file's own directory cannot
// be written: by the file's identity.
std::string JournalNameByIdentity(uint64_t volume, uint64_t fileNumber);
