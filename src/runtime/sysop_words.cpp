/*
 * Holds the wording of the operator's messages in one table keyed by a Say and an error number,
 * and fills the {name} fields of that wording. A message starts with a lookup: SysopWords gives a
 * string of its own, WordsAsTheyStand the table's bare text. The text then goes through one of two
 * fillers: FilledWords takes a list of fields and builds strings, FillWordsInto takes one field
 * and writes to the caller's buffer without allocating. Nothing is printed or remembered here, so
 * the only order to keep is that a value with fields of its own is filled before it is handed on.
 */
#include "runtime/sysop_words.h"

namespace {

// Some rows are whole lines, others are pieces that fit a field of another row. Failure is such a
// frame: with number 53, the message "File not found", the filled Reading words as the step and
// the Meaning row of 53, it becomes "error 53 (File not found) while reading
// /srv/bbs/SCHEDULE.BBS: no such file, or it could not be opened: ...". A piece brings its own
// separator at its start (", in {dir}", ": save it", "; C: is"), so the frame needs none and reads
// well when the piece is empty.
struct SysopWordsEntry {
    // Only half of the key: Meaning heads many rows, and a search by this field alone would stop
    // at its first one, the general words.
    Say say;
    // 0 marks the general words of a say; another value ties the row to that error number. Each
    // number in the ErrorMessages table of errors.cpp has a Meaning row here, so a number added
    // there wants one too, or the operator gets "see man velktag for the number". MasterMeaning
    // has a row for 53 alone and no general words.
    int16_t number;
    // A string literal, so the pointer stays good for the whole run and reading it takes no
    // memory. A name in braces is a field and must be spelt exactly as the caller spells it. Other
    // braces may stand in the text, as in the shell group "{ rm -f ...; }" of RewriteFix, as long
    // as what is between them is not the name of a field.
    const char* words;
};

// What happened, the setting or host path at fault, and what to do.
const SysopWordsEntry SysopWordsTable[] = {
    {Say::DirectoryNotSet, 0,
     "QXPATH is not set, so nothing was read or written: set it to the BBS directory that holds SCHEDULE.BBS, "
     "for example: export QXPATH=/srv/bbs (on Windows: set QXPATH=C:\\BBS)"},
    {Say::SettingsMissing, 0,
     "{file} has no {keys} with a value, so nothing was written: add it as KEY=value at the start of a line "
     "ended by CR LF{hint}"},
    {Say::SettingWithoutValue, 0,
     "the last {key} line of {file} has no value, and the last line of a key is the one taken, so nothing was "
     "written: put the value after its \"=\", or remove that line"},
    {Say::MarkHidesSetting, 0,
     "{file} begins with a UTF-8 byte-order mark, so its first line does not start with {key} and that setting "
     "is not found; nothing was written. Remove the mark, the file's first three bytes{fix}"},
    {Say::LinuxLineEnds, 0,
     "{file} has Linux line ends (LF without CR), so it reads as one line and its settings are not found; "
     "nothing was written. End every line with CR LF{fix}"},
    {Say::NoZone, 0,
     "no zone on the command line{command}, so nothing was written: give /Z and the zone character right after "
     "it, for example: velktag /Z1"},
    {Say::ControlZone, 0,
     "the zone is a control character (byte {byte}), which would damage the NAME= line, so nothing was written: "
     "give a printable zone, for example: velktag /Z1"},
    {Say::TagPresent, 0,
     "the name in {file} already carries a tag, which stays in the file, so nothing was written: make an "
     "untagged master copy beside it, SCHEDULE.MST, and name it in VELKTAG_MASTER, which makes every run tag "
     "afresh from it{fix}"},
    {Say::TagPresentInMaster, 0,
     "the name in {file}, the master copy that VELKTAG_MASTER names, already carries a tag, so nothing was "
     "written: take the tag off its NAME= line, as the master stays untagged{fix}"},
    {Say::MasterNameRefused, 0,
     "VELKTAG_MASTER={value} is not a name in the BBS directory (it holds a drive, a directory part or a "
     "wildcard), so nothing was read or written: give the master's name alone, for example "
     "VELKTAG_MASTER=SCHEDULE.MST, and keep the master beside SCHEDULE.BBS"},
    {Say::MasterIsSchedule, 0,
     "{master}, which VELKTAG_MASTER names, is {file} itself (a link, or a hard link), so nothing was written: "
     "keep the master as an untagged copy of its own, not a link to or from SCHEDULE.BBS (ls -li shows one "
     "inode for both)"},
    {Say::MadeFromMaster, 0,
     "{file} was not there; it was made from the master {master}, with its owner, group and mode"},
    {Say::NameTooLong, 0,
     "the name in {file} is {length} characters, too long to take the tag, so nothing was written: shorten the "
     "NAME= value to at most 141 characters"},
    {Say::DirectoryRefused, 0,
     "refused to work in {path}: users other than its owner can change it (see \"Running it for another user\")"},
    {Say::DirectoryOfUnknownUser, 0,
     "refused to work in {path}: the user who can change it is none the account files know (an account removed, "
     "its files left), whose groups cannot be told (see \"Running it for another user\")"},
    {Say::NoMemoryReserve, 0,
     "error 14 (Out of string space) at the start: there is no memory even for the run's reserve of 256 KiB, so "
     "nothing was read or written: free memory, or raise the memory limit (ulimit -v), and run again"},
    {Say::SpaceZone, 0,
     "warning: the zone is a space (a blank after /Z on the command line), so the tag reads \"~VELK Zone  /\"; "
     "the zone character follows /Z directly: velktag /Z1"},
    {Say::ByteOrderMark, 0,
     "warning: {file} begins with a UTF-8 byte-order mark, which stays part of its first line, as the file is "
     "code page 437 text: remove the mark, the file's first three bytes{fix}"},
    {Say::LooksLikeUtf8, 0,
     "warning: the {keys} value in {file} looks like UTF-8, but the file is code page 437, and the tag is "
     "written beside it in code page 437, whose bytes iconv -f UTF-8 then refuses: convert an untagged copy "
     "with iconv -f UTF-8 -t CP437 and name it in VELKTAG_MASTER, which makes every run tag afresh from it"},
    {Say::LooksLikeUtf8InMaster, 0,
     "warning: the {keys} value in {file} looks like UTF-8, but the master is code page 437, as SCHEDULE.BBS "
     "is, which gets the value with the tag in code page 437 beside it: convert the master, which has no "
     "tag{fix}"},
    // The fixes that end the lines above: a POSIX shell line that rewrites
    // the file through a filter into the same file (its links and owner
    // kept) and ends with the filter's failure; cmd has no such filters, so
    // on Windows the words say what to do.
    {Say::RewriteFix, 0,
     ", in {dir}: t=$(mktemp) && {filter} {name} > \"$t\" && cat \"$t\" > {name} && rm \"$t\" || { rm -f \"$t\"; "
     "false; }"},
    {Say::MasterFromTaggedFix, 0,
     ", in {dir}: (set -C; LC_ALL=C sed 's/ *~VELK .*/\\r/' {name} > SCHEDULE.MST) && export "
     "VELKTAG_MASTER=SCHEDULE.MST"},
    {Say::LineEndsOnWindows, 0,
     ": save it with Windows (CR LF) line ends in an editor that offers them (Notepad++: Edit, EOL "
     "Conversion)"},
    {Say::MarkOnWindows, 0, ": save it as UTF-8 without the mark (Notepad: Save As, Encoding UTF-8)"},
    {Say::Cp437OnWindows, 0,
     ": save it in code page 437 in an editor that offers it (Notepad++: Encoding, Character sets, "
     "OEM-US)"},
    {Say::UntagOnWindows, 0,
     ": delete from the blanks before ~VELK to the end of that line in an editor, and save"},
    {Say::MasterFromTaggedOnWindows, 0,
     ", in {dir}: copy {name} SCHEDULE.MST, delete from the blanks before ~VELK to the end of its NAME= line in "
     "an editor, save, then set VELKTAG_MASTER=SCHEDULE.MST"},
    {Say::JournalPutBack, 0, "{path} was cut in the middle of a write; its old content was put back from {journal}"},
    {Say::JournalUnfinished, 0, "the journal {journal} was never finished; removed"},
    {Say::JournalLeftAlone, 0,
     "the journal {journal} does not fit {path}: another program has changed the file since, so it is not rolled "
     "back; left alone: check the file, then remove the journal (until then a write in place stops with 75)"},
    {Say::JournalNotKept, 0,
     "no journal can be kept for {path} ({cause}), so it was not written in place, where a cut could tear it: "
     "set XDG_STATE_HOME to a directory of the user who runs velktag"},
    {Say::JournalInTheWay, 0,
     "the journal {journal} is still in the way, so no journal of this write could be made and {path} was "
     "not written in place: see what the line above says of it, then remove it"},
    {Say::JournalUnreadable, 0, "a journal of {path} could not be looked at ({cause}); left alone"},
    {Say::JournalOfAnother, 0,
     "the journal {journal} ({cause}) belongs neither to root nor to the user whose rights write {path}, so no "
     "run of velktag made it and it was not used; left alone: remove it"},
    {Say::JournalNotARunsOwn, 0,
     "the journal {journal} is {cause}, which no run of velktag makes (a journal is a file of one link that only "
     "its owner may read or write), so {path} was not judged by it; left alone: look at it, then remove it"},
    {Say::JournalTooLarge, 0,
     "the journal {journal} ({cause}) is larger than any journal of {path} can be, so it was not read; left "
     "alone: remove it"},
    {Say::JournalOtherFormat, 0,
     "the journal {journal} is of a format this velktag does not know, so {path} was not judged by it; left "
     "alone: check the file, then remove the journal"},
    {Say::JournalNotRemoved, 0,
     "the journal {journal} of {path} could not be removed ({cause}); the file is as this run left it: remove "
     "the journal, or a later write in place stops with 75"},
    {Say::JournalOfGoneFile, 0,
     "the journal {journal} is of {path}, which is not there any more, so no run judges a file by it; left "
     "alone: if the file was moved or its volume is not attached, put it back there and run velktag once, else "
     "remove the journal"},
    {Say::SyncsNothing, 0,
     "{path} is on fusefat, which never syncs its image, so its journal and its new bytes reach the disk in any "
     "order: a power cut within minutes of this run can lose the write or tear the file for good; mount the "
     "volume with the kernel's vfat driver where there is one, else run sync after each run"},
    {Say::OldFileBeside, 0,
     "the old file could be neither removed nor put back, so it stays beside the new one as {journal} (a hidden "
     "file, never taken for the schedule file): look at it, then remove it"},
    {Say::NewFileLeft, 0,
     "the new file {journal} beside {path} could not be removed; no DOS program sees it, and the next run "
     "removes it"},
    {Say::ReplaceUndone, 0,
     "{path} was cut in the middle of its replace; its old file was put back from {journal}"},
    {Say::LeftOverRemoved, 0, "removed {journal}, which a run cut in the middle of writing {path} left beside it"},
    {Say::LeftOverLeftAlone, 0,
     "{journal}, left by a run cut in the middle of writing {path}, stands beside a name that holds nothing; "
     "left alone: look at it, then remove it"},
    {Say::LeftOverHeld, 0,
     "{journal}, beside {path}, is held by a program still running (a run under way), so it is left to it"},
    {Say::LeftOverNotItsOwn, 0,
     "{journal}, beside {path}, is no left-over of a run: a link, no plain file, a file with a second link, or "
     "another owner's than the file's; left alone: look at it, then remove it"},
    {Say::LeftOverNotRemoved, 0,
     "{journal}, left beside {path} by a run cut in the middle of writing it, could not be removed by this run "
     "({cause}); no DOS program sees it: remove it as a user who may write the directory"},
    {Say::NewFileAlone, 0,
     "{journal}, the new file of a run cut in the middle of making {path}, is all there is of it, and with no "
     "master copy (VELKTAG_MASTER) no run makes it again; left alone: look at it, and if it is right, rename "
     "it to {path}"},
    {Say::UnknownExitSetting, 0,
     "warning: VELKTAG_EXIT_STATUS={value} is neither 0 nor 1, so the exit status stays 0: set it to 1 for "
     "0 tagged, 1 nothing written, 2 failed"},
    {Say::PutBackNotTagged, 0,
     "the schedule file was put back from its journal but not tagged, so the exit status is 2: it was changed; "
     "see the lines above"},

    {Say::Failure, 0, "error {number} ({message}) {step}{settings}: {meaning}{hint}"},
    {Say::Reading, 0, "while reading {path}"},
    {Say::ReadingMaster, 0, "while reading the master copy {path}"},
    {Say::Searching, 0, "while looking for the mail bags in {path}"},
    {Say::Writing, 0, "while writing {path}"},
    {Say::Ending, 0, "while ending the run (closing {path})"},

    {Say::LeftReplaced, 0,
     "the file is the new one, its tag written, but this failure came once it was in place, so the change may "
     "not survive a power cut (the old file could then be back): check the disk and the kernel's log (dmesg), "
     "then run sync"},
    {Say::LeftMayBeTorn, 0,
     "the file was being written in place and its old bytes could not all be put back, so it may be part old, "
     "part new; where its journal was kept, the next run puts the old content back from it: check the disk and "
     "the kernel's log (dmesg), then run again"},
    {Say::LeftSetAside, 0,
     "the old file was set aside for the replace and could be put neither back nor the new one in its place, "
     "so the name holds nothing for now; the next run puts the old file back: check the disk, then run again"},

    {Say::FileReadOnly, 0,
     "{file} is read-only (it has no write bit), so nothing was written: give it its owner's write bit, chmod u+w "
     "{file} (on Windows: attrib -r {file})"},
    {Say::NotPlainFile, 0,
     "{file} is no plain file (a directory, a FIFO, a socket or a device, or a link to one), which the run never "
     "opens; nothing was written: put the schedule file itself there"},
    {Say::FileOfAnotherOwner, 0,
     "{file} belongs to another user than {dir}, whose owner's rights the run has there, so it may not be opened "
     "as the run must; the file is kept as it was: give it to the directory's owner, chown --reference={dir} "
     "{file}"},
    {Say::DirectoryOfAnotherUser, 0,
     "this user may not open {file} as the run must, and {dir} is another user's; the file is kept as it was: run "
     "velktag as the owner of {dir}, or give both to the account that runs it (chown ACCOUNT: {dir} {file})"},
    {Say::RightsOfAnotherUser, 0,
     "{dir} is the run's own user's, but the run has another user's rights there (one its ACL lets write it, or "
     "where it has the sticky bit a link's owner), and that user may not open {file} as the run must; the file "
     "is kept as it was: take that user's write away (getfacl {dir}, setfacl -b {dir}) or the link, or give "
     "{file} to that user"},
    {Say::RefusedAbove, 0,
     "the directory refused on the line above stands on the way, so nothing was read or written: let only its "
     "owner, and a group of the owner's, write it (chmod go-w, setfacl -b), or run velktag as its owner"},
    {Say::UnknownUserAbove, 0,
     "the directory refused on the line above stands on the way, so nothing was read or written: give it, and "
     "what it holds, to an account of the system (chown -R ACCOUNT: on it; ls -ldn shows the unknown id), or "
     "take that user's entry out of its ACL (setfacl -x)"},
    {Say::LinkRefused, 0,
     "{file}, or a directory on its way, is a symbolic link that the run does not follow (another user's, or one "
     "of /proc's to an open file); nothing was read or written: put the file or directory itself there, or give "
     "the link to the account that runs velktag (chown -h)"},
    {Say::LinkToNothing, 0,
     "{file} is a symbolic link to nothing (what it names is not there), so nothing was written: remove the link "
     "(rm {file}; with VELKTAG_MASTER the next run then makes the file from the master), or put the file where "
     "it points"},
    {Say::RightsNotTaken, 0,
     "the run could not take the rights of the user whose directory it works in (setgroups or setfsuid was "
     "refused: a run with capabilities that is not root lacks CAP_SETUID and CAP_SETGID), so nothing was read or "
     "written: run velktag as root, or as that user"},
    {Say::NoHandles, 0,
     "no file handle was free (too many files open), so the file is kept as it was: raise the limit of open "
     "files (ulimit -n, or LimitNOFILE= of the unit) and run again"},
    {Say::NoMemoryForFile, 0,
     "no memory was left for the file, so it is kept as it was: free memory, or raise the memory limit (ulimit "
     "-v, or MemoryMax= of the unit), and run again"},
    {Say::LockHeld, 0,
     "another program holds a lock on {file} (the BBS itself, say; fuser -v {file} shows who), so nothing was "
     "written: run again once it has let go of it, or while the BBS is down"},
    {Say::DirectoryLocked, 0,
     "another program holds a lock on {dir} (a script's flock, say; fuser -v {dir} shows who), so nothing was "
     "written: run again once it has let go of it"},
    {Say::InUse, 0,
     "another program has {file} open and lets no one else write it (a sharing conflict), so nothing was written: "
     "run again once it has closed the file"},
    {Say::WriteProtected, 0,
     "the disk is write-protected (a read-only mount), so nothing was written: mount it read-write and run again"},
    {Say::ChangedSinceRead, 0,
     "another program changed {file} after this run read it (or made it, where there was none); its change is "
     "kept and nothing was written: run again once it is done"},
    {Say::GoneSinceRead, 0,
     "another program removed or replaced {file} after this run read it; what it did stands and nothing was "
     "written: look at the file, put it back if it is gone, then run again"},
    {Say::NoPlaceForNew, 0,
     "{file} is not there and cannot be made beside its name: this user may not make a file in {dir}, or {dir} "
     "is no place that can keep a new file whole; nothing was written: run velktag as the owner of {dir}"},
    {Say::NotLikeModel, 0,
     "{file} is not there, and a new one cannot be given the owner, group or attributes of the master copy, "
     "which this user may not give; nothing was written: give the master to the directory's owner, who runs "
     "velktag, chown --reference={dir} {master}, or run velktag as root"},
    {Say::TwoEntries, 0,
     "two entries in {dir} match {name} (its case ignored, or cut to 8.3), so neither is taken; nothing was "
     "written: rename or remove the one not meant (ls {dir} shows them)"},
    {Say::NotLikeModelAsUser, 0,
     "{file} is not there, and a new one cannot be given the owner, group or attributes of the master copy, "
     "which the user whose rights the run has in {dir} (its owner, or one its ACL lets write it) may not give; "
     "nothing was written: give the master to that user (chown USER: {master})"},
    {Say::WriteTakesRights, 0,
     "{file} has a set-user-ID or set-group-ID bit or a file capability, which the kernel takes away on a write "
     "in place, the only way here (it has another hard link, or is reached through a link); nothing was "
     "written: take them off, chmod u-s,g-s {file} and setcap -r {file}, or give it no other link"},
    {Say::JournalNoRoom, 0,
     "the disk of velktag's state directory, which keeps the journal of {file} since its own directory may not "
     "be written, has no room for it; the old file is kept: free some space there ($XDG_STATE_HOME/velktag, by "
     "default ~/.local/state/velktag; on Windows %LOCALAPPDATA%\\velktag) and run again, or on Linux set "
     "XDG_STATE_HOME to a directory of the user's on a disk with room"},
    {Say::WriteTakesRightsHere, 0,
     "{file} has a set-user-ID or set-group-ID bit or a file capability, which the kernel takes away on a write "
     "in place, the only way it can be written here; nothing was written: take them off, chmod u-s,g-s {file} "
     "and setcap -r {file}"},
    {Say::CapabilityBeyondRights, 0,
     "{file} has a file capability, which the rights the run works with may not give a file (only root's own "
     "may); nothing was written: take it off, setcap -r {file}"},

    {Say::Meaning, 0, "see man velktag for the number"},
    {Say::Meaning, 5,
     "a line, the name, the tag or the mail-bag list would grow beyond 32,767 bytes; nothing was written: "
     "shorten the file's lines"},
    {Say::MasterMeaning, 53,
     "no such file, or it could not be opened: put the untagged master copy there, or set VELKTAG_MASTER to the "
     "name it has beside SCHEDULE.BBS"},
    {Say::ReadBoundPassed, 0,
     "the file goes on beyond the 16 MiB a run reads, NUL bytes counted, which no schedule file needs (50 lines "
     "of 32,766 bytes are 1.6 MB); nothing was written: check that it is the schedule file, and remove its NUL "
     "padding"},
    {Say::Meaning, 7, "no memory left for the file; nothing was written: free memory and run again"},
    {Say::Meaning, 9,
     "the file has more than 50 lines, which the run does not hold; nothing was written: remove lines"},
    {Say::Meaning, 14, "no memory left for the run's text; nothing was written: free memory and run again"},
    {Say::Meaning, 24, "a character device was not ready: check the device"},
    {Say::Meaning, 25, "the device reported a write fault: check the disk; the file is kept as it was"},
    {Say::Meaning, 27, "the device is out of paper: it is a printer, not a disk"},
    {Say::Meaning, 52, "an empty file name: check QXPATH"},
    {Say::Meaning, 54, "an operation the file's mode does not allow; nothing was written: see man velktag"},
    {Say::Meaning, 55, "the file is already open on another channel; nothing was written: see man velktag"},
    {Say::Meaning, 53,
     "no such file, or it could not be opened: put SCHEDULE.BBS there, or set QXPATH to the directory that "
     "holds it (a name is found as spelt, ignoring case, or cut to 8.3, never where two entries match)"},
    {Say::Meaning, 57,
     "the device reported an I/O error: check the disk and the kernel's log (dmesg); the file is kept as it "
     "was"},
    {Say::Meaning, 61,
     "the disk is full, or the file size limit was reached; the file is kept as it was (or not made, where there "
     "was none): free some space and run again"},
    {Say::Meaning, 62, "the file ended in the middle of a read: check the disk"},
    {Say::Meaning, 64,
     "the name is refused (a wildcard, one of \"+,:;<=>[]|, a second dot, or over 129 characters): check QXPATH"},
    {Say::Meaning, 67,
     "no directory entry or file handle could be had (a full directory or disk, too many open files); the file "
     "is kept as it was (or not made, where there was none): check the directory and its disk"},
    {Say::Meaning, 68,
     "the drive does not exist or its device is not present: a drive other than C: needs QXDRIVE_X, for "
     "example QXDRIVE_D=/srv/dos for D:"},
    {Say::Meaning, 70,
     "another program holds a lock on the file or its directory, the disk is write-protected (a read-only "
     "mount), or another program changed the file after it was read (its change is kept): run again once it "
     "is done"},
    {Say::Meaning, 71, "the disk is not ready (no medium in the drive): insert it and run again"},
    {Say::Meaning, 72, "the disk's media type is not recognised: check the disk"},
    {Say::Meaning, 75,
     "access refused: this user may not read or write the file or its directory; the file is kept as it was: "
     "look at ls -l {file} and ls -ld {dir}, and lsattr {file} (chattr -a -i undoes an a or i there)"},
    {Say::Meaning, 76,
     "a directory of the path does not exist or is not a directory: set QXPATH to the BBS directory that "
     "holds SCHEDULE.BBS"},
    {Say::DriveIsHostRoot, 0,
     "; C: is the host's root directory / here: for the C: of a DOS machine or of DOSBox, set QXDRIVE_C to the "
     "host directory that stands for it, for example QXDRIVE_C=/srv/dos"},
};

// Finds the row whose say and number both match, with no fallback of its own: WordsAsTheyStand
// decides what to try next. The result points into the table and is not to be freed.
const char* WordsOf(Say say, int16_t number)
{
    // The scan runs from the top and the first match wins, so a second row with the same say and
    // number would never be reached. It needs no sorted rows: the Meaning row of 53 stands after
    // that of 55, and new rows can go where they read best.
    for (const auto& entry : SysopWordsTable)
        if (entry.say == say && entry.number == number)
            return entry.words;
    // Null, not an empty text, tells WordsAsTheyStand that this pair has no row, which is its cue
    // to ask again with number 0.
    return nullptr;
}

}  // namespace

// The lookup for callers that go on to change or fill the text: the string is a copy, which
// FilledWords can take over. Making it may take memory from the heap, so a run that has none left
// must use WordsAsTheyStand instead. The say needs a row for the number or a row numbered 0,
// because a std::string cannot be built from a null pointer; MasterMeaning, for one, may be asked
// for with 53 only.
std::string SysopWords(Say say, int16_t number)
{
    return WordsAsTheyStand(say, number);
}

// Looks for words made for this very number first and takes the general ones otherwise, so a
// caller can pass the number it has without knowing which rows exist. It allocates nothing and
// hands out the table's own text, with its fields still unfilled, which makes it the partner of
// FillWordsInto when memory is gone. The result is null when the say has neither row.
const char* WordsAsTheyStand(Say say, int16_t number)
{
    const char* words = WordsOf(say, number);
    // Meaning with 61 gives the disk-full words at the first try. Meaning with 58 finds no such
    // row and gives row 0, "see man velktag for the number". Failure with 75 also ends at row 0,
    // as its frame is the same for each number. When the number is 0 already, the second search
    // repeats the first and changes nothing.
    return words != nullptr ? words : WordsOf(say, 0);
}

// Replaces each {name} that the list knows by its value and returns the result. The words come by
// value, so the work is done on a copy and the list is only read. A field missing from the list
// stays visible as "{hint}" in the line, so for an optional piece the caller passes an empty
// value, which removes the field. Values go in byte for byte: control bytes are not replaced here
// as they are in FillWordsInto. A value such as the RewriteFix words, which have {dir} and {name}
// in them, must come already filled.
std::string FilledWords(std::string words, const std::vector<std::pair<std::string, std::string>>& fields)
{
    // One pass from the left, so that a value is never filled in again.
    for (size_t at = words.find('{'); at != std::string::npos; at = words.find('{', at)) {
        // The nearest closing brace ends the field, so fields do not nest: in "{ {file} }" the
        // first try spans from the outer brace to the one after "file" and gives the name "
        // {file", which matches nothing.
        size_t end = words.find('}', at);
        // With no closing brace from here to the end, no later field can be complete either, so
        // the rest of the text stays as it is.
        if (end == std::string::npos)
            break;
        // In "while reading {path}" the opening brace is at 14 and the closing one at 19, so the
        // name is the 19 - 14 - 1 = 4 characters from 15 on, "path". The case of the letters
        // counts.
        std::string name = words.substr(at + 1, end - at - 1);
        // Points into the caller's list and not into the words, so it stays valid while the words
        // are changed below. Null means the name was not found, which is different from a field
        // whose value is empty.
        const std::string* value = nullptr;
        // The search does not stop at a match, so when a name is in the list twice the later value
        // is the one used.
        for (const auto& field : fields)
            if (field.first == name)
                value = &field.second;
        if (value == nullptr) {
            // Moves past this one brace and not past the closing one, since a real field may begin
            // in between: in "{ {file} }" the next search finds the inner brace and fills it.
            // Without the step the same brace would be found again and the loop would not end.
            ++at;
            continue;
        }
        // Takes out both braces with the name: for the field at 14 to 19 that is 19 + 1 - 14 = 6
        // characters. The text can grow or shrink here, so the positions found before, such as the
        // closing brace, no longer hold.
        words.replace(at, end + 1 - at, *value);
        // Goes on right behind the inserted value: with "/srv/bbs" put in at 14, the search
        // resumes at 22. A directory named "{file}" therefore appears under that name and is not
        // filled. An empty value adds nothing, and the search resumes at the character that
        // followed the field.
        at += value->size();
    }
    return words;
}

// Does the filling for a run that cannot allocate: it builds no string and writes only to the
// caller's buffer. It knows one field name, replaces it wherever it occurs and copies other braces
// unchanged. The return is the number of bytes written; no zero byte is put behind them, so the
// caller must go by that length. Text that does not fit is cut at the size without a sign, and a
// result equal to the size can mean a cut or an exact fit.
size_t FillWordsInto(char* buffer, size_t size, std::string_view words, std::string_view name,
                     std::string_view value)
{
    // Counts the bytes stored so far and is also the next free place; it never exceeds the size,
    // because only the lambda below raises it.
    size_t length = 0;
    auto put = [&](char c) {
        // The one place that writes to the buffer, so this test alone keeps the bounds. Once the
        // buffer is full, further characters are dropped while the loops run on to their end. With
        // a size of 0 the buffer is not touched at all.
        if (length < size)
            buffer[length++] = c;
    };
    for (size_t at = 0; at < words.size(); ++at) {
        // The order of the tests matters. The substr of a string_view throws when it starts beyond
        // the end; the first one starts at most at the end, and the second is reached only after
        // the name has matched in full, so its start is within the text as well. At the end of the
        // text it gives an empty view, which is not "}", so an unclosed field is copied as plain
        // text. With an empty name only "{}" would match, so words looked up for a call without a
        // field pass through as they are.
        bool field = words[at] == '{' && words.substr(at + 1, name.size()) == name &&
                     words.substr(at + 1 + name.size(), 1) == "}";
        // The words' own characters are copied without the control-byte test below, as that is for
        // what comes in from outside the table.
        if (!field) {
            put(words[at]);
            continue;
        }
        // Bytes below 32 and 127 are the control characters, each shown as "?", so an escape
        // sequence in a path cannot reach the terminal and a line feed cannot split the line. The
        // cast is needed where char is signed: byte 130, a letter in code page 437, would be -126
        // there, count as less than 32 and be lost. Bytes from 128 up are kept.
        for (char c : value)
            put(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
        // Leaves the index on the closing brace, and the loop's own step then passes it: for
        // "{path}" that is 4 + 1, then 1 more, the field's 6 characters. The value is not looked
        // at for fields, because it went straight to the buffer.
        at += name.size() + 1;
    }
    return length;
}
