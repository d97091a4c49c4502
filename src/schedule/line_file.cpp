#include "schedule/line_file.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <new>

#include "host/dos_files.h"
#include "host/dos_machine.h"
#include "host/dos_names.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "support/error_numbers.h"

namespace {

constexpr uint16_t BlockSize = 512;
// Reading ends after this many bytes of a file, dropped NULs counted, so
// that a huge sparse file or an endless one cannot keep a run reading: ten
// times the largest file the reader accepts (50 lines of 32,766 bytes and
// their line ends), which leaves room for any NUL padding. Past it the
// file fails as a line too long does.
constexpr uint64_t LongestFileRead = 16 * 1024 * 1024;
constexpr char CtrlZ = 26;

struct FileChannel {
    bool writing = false;
    DosHandle handle = NoDosHandle;
    bool characterDevice = false;
    bool dataLeft = true;
    bool truncatePending = false;
    char buffer[BlockSize];
    uint16_t fill = 0;
    uint16_t position = 0;
    uint64_t bytesRead = 0;
    std::string completedName;
};

// The machine's part of the line files: the open channels by number.
struct Channels {
    std::map<int, FileChannel> open;
};

std::map<int, FileChannel>& OpenChannels()
{
    return MachinePart<Channels>().open;
}

FileChannel& OpenChannel(int channel)
{
    std::map<int, FileChannel>& channels = OpenChannels();
    auto found = channels.find(channel);
    if (found == channels.end())
        RaiseError(52);
    return found->second;
}

// Completes the name and tests the channel number, in that order.
std::string PrepareChannel(const std::string& name, int channel)
{
    std::string completed;
    DosStatus named = PrepareName(name, false, completed);
    if (DosFailed(named))
        RaiseError(NumberForName(named));
    if (channel < 1 || channel > 255)
        RaiseError(52);
    if (OpenChannels().count(channel))
        RaiseError(55);
    return completed;
}

void AddChannel(int channel, bool writing, DosHandle handle, const std::string& completed)
{
    FileChannel* added = nullptr;
    try {
        added = &OpenChannels()[channel];
    } catch (const std::bad_alloc&) {
        RaiseIfDeviceFailed(DosCloseFile(handle));
        RaiseError(7);
    }
    added->writing = writing;
    added->handle = handle;
    added->characterDevice = DosIsCharacterDevice(handle);
    added->truncatePending = writing;
    added->completedName = completed;
}

// A missing file is created, closed and opened again, as DOS opens a file
// for output.
DosHandle CreateAndReopen(const std::string& completed)
{
    DosHandle handle = NoDosHandle;
    RaiseIfFailed(DosCreateFile(completed, handle), NumberForCreate);
    RaiseIfFailed(DosCloseFile(handle), NumberForCreate);
    RaiseIfFailed(DosOpenFile(completed, DosWriteAccess, handle), NumberForReopen);
    return handle;
}

// Reads the next block into an emptied buffer. False means no data: the
// end of the file, after which nothing more is ever read.
bool TakeBlock(FileChannel& file)
{
    uint16_t done = 0;
    DosStatus status = DosReadFile(file.handle, file.buffer, BlockSize, done);
    RaiseIfDeviceFailed(status);
    if (DosFailed(status))
        RaiseError(NumberForTransfer(status, file.characterDevice), WordsFor(status));
    if (done == 0) {
        file.dataLeft = false;
        return false;
    }
    file.bytesRead += done;
    if (file.bytesRead > LongestFileRead)
        RaiseError(5, Say::ReadBoundPassed);
    file.fill = done;
    file.position = 0;
    return true;
}

// Stops the reading at the Ctrl-Z at the position: nothing more is read.
void StopAtCtrlZ(FileChannel& file)
{
    file.dataLeft = false;
}

// Takes the next byte of a reading channel. False means no data: the end
// of the file or a Ctrl-Z, after which nothing more is ever read.
bool ReadByte(FileChannel& file, char& byte)
{
    if (!file.dataLeft)
        return false;
    if (file.position >= file.fill && !TakeBlock(file))
        return false;
    byte = file.buffer[file.position];
    if (byte == CtrlZ) {
        StopAtCtrlZ(file);
        return false;
    }
    ++file.position;
    return true;
}

void PutBack(FileChannel& file)
{
    --file.position;
}

// A write's failure: its number (0 for none) and its words.
struct WriteFailure {
    int16_t number = 0;
    Say words = Say::Meaning;
};

WriteFailure FailedWrite(DosStatus status, const FileChannel& file)
{
    return {NumberForTransfer(status, file.characterDevice), WordsFor(status)};
}

// Writes the collected bytes, cutting the old content away first when the
// channel has not written yet. Number 61 means the disk took fewer bytes
// than asked.
WriteFailure WriteBuffer(FileChannel& file)
{
    uint16_t done = 0;
    if (file.truncatePending) {
        file.truncatePending = false;
        DosStatus status = DosWriteFile(file.handle, file.buffer, 0, done);
        RaiseIfDeviceFailed(status);
        if (DosFailed(status)) {
            file.position = 0;
            return FailedWrite(status, file);
        }
    }
    uint16_t asked = file.position;
    file.position = 0;
    if (asked == 0)
        return {};
    DosStatus status = DosWriteFile(file.handle, file.buffer, asked, done);
    RaiseIfDeviceFailed(status);
    if (DosFailed(status))
        return FailedWrite(status, file);
    return WriteFailure{done < asked ? int16_t{61} : int16_t{0}};
}

// Takes the channel out of the table, then closes its handle: a device
// failure raised from the close must not leave the channel for the end of
// the run to close a second time.
DosStatus ReleaseChannel(int channel)
{
    std::map<int, FileChannel>& channels = OpenChannels();
    DosHandle handle = channels.at(channel).handle;
    channels.erase(channel);
    DosStatus status = DosCloseFile(handle);
    RaiseIfDeviceFailed(status);
    return status;
}

// Puts the bytes into the buffer; a full buffer is written out only when
// a further byte needs its room.
void PutBytes(int channel, FileChannel& file, const char* bytes, size_t count)
{
    while (count > 0) {
        if (file.position == BlockSize) {
            WriteFailure failure = WriteBuffer(file);
            // A full disk releases the channel; any other failure keeps it open.
            if (failure.number == 61)
                ReleaseChannel(channel);
            if (failure.number)
                RaiseError(failure.number, failure.words);
        }
        size_t room = BlockSize - file.position;
        size_t taken = count < room ? count : room;
        std::memcpy(file.buffer + file.position, bytes, taken);
        file.position = static_cast<uint16_t>(file.position + taken);
        bytes += taken;
        count -= taken;
    }
}

// The line's bytes from first to last appended; a line longer than the
// longest fails as a string too long does.
void AppendToLine(std::string& line, const char* first, const char* last)
{
    size_t count = static_cast<size_t>(last - first);
    if (count > LongestLine - line.size())
        RaiseError(5);
    line.append(first, count);
}

// Opens the file for reading on the channel; false where it is missing
// and that is allowed.
bool OpenToRead(const std::string& name, int channel, ReadAs as, bool mayBeMissing)
{
    std::string completed = PrepareChannel(name, channel);
    DosHandle handle = NoDosHandle;
    // A file that may be missing is made afresh from the master.
    DosAccess access = as == ReadAs::OnlyRead ? DosReadUntouched : mayBeMissing ? DosReadOrMake : DosReadAccess;
    DosStatus status = DosOpenFile(completed, access, handle);
    if (mayBeMissing && status.error == DosFileNotFound)
        return false;
    RaiseIfFailed(status, NumberForOpenRead);
    AddChannel(channel, false, handle, completed);
    return true;
}

// The completed name of a file already read.
std::string CompletedName(const std::string& name)
{
    std::string completed;
    RaiseIfFailed(PrepareName(name, false, completed), NumberForName);
    return completed;
}

}  // namespace

void OpenForReading(const std::string& name, int channel, ReadAs as)
{
    OpenToRead(name, channel, as, false);
}

bool OpenForReadingIfThere(const std::string& name, int channel)
{
    return OpenToRead(name, channel, ReadAs::ToWriteBack, true);
}

void OpenForWriting(const std::string& name, int channel, const std::string& model)
{
    std::string completed = PrepareChannel(name, channel);
    for (const auto& [number, open] : OpenChannels())
        if (!open.characterDevice && open.completedName == completed)
            RaiseError(55);
    DosHandle handle = NoDosHandle;
    DosStatus status = DosOpenFile(completed, DosWriteAccess, handle);
    RaiseIfDeviceFailed(status);
    if (status.error == DosFileNotFound && !model.empty())
        RaiseIfFailed(DosCreateLike(completed, CompletedName(model), handle), NumberForCreate);
    else if (status.error == DosFileNotFound)
        handle = CreateAndReopen(completed);
    else if (DosFailed(status))
        RaiseError(NumberForOpenWrite(status), WordsFor(status));
    AddChannel(channel, true, handle, completed);
}

bool AtEndOfFile(int channel)
{
    FileChannel& file = OpenChannel(channel);
    if (file.writing)
        RaiseError(54);
    char byte;
    if (!ReadByte(file, byte))
        return true;
    PutBack(file);
    return false;
}

void ReadThrough(int channel)
{
    FileChannel& file = OpenChannel(channel);
    if (file.writing)
        RaiseError(54);
    while (file.dataLeft && TakeBlock(file)) {
    }
}

// A line ends at a CR that does not follow an LF, and the LF after that CR
// is taken with it; NULs are dropped. The buffer is scanned in runs of
// bytes that go into the line as they are.
std::string ReadLine(int channel)
{
    FileChannel& file = OpenChannel(channel);
    if (file.writing)
        RaiseError(62);
    char first;
    if (!ReadByte(file, first))
        RaiseError(62);
    --file.position;
    std::string line;
    bool afterLineFeed = false;
    do {
        const char* run = file.buffer + file.position;
        const char* end = file.buffer + file.fill;
        for (const char* at = run; at < end; ++at) {
            char byte = *at;
            if (static_cast<unsigned char>(byte) > CtrlZ) {  // a byte with no rule of its own
                afterLineFeed = false;
                continue;
            }
            if ((byte == '\r' && !afterLineFeed) || byte == CtrlZ) {
                AppendToLine(line, run, at);
                file.position = static_cast<uint16_t>(at - file.buffer);
                if (byte == CtrlZ) {
                    StopAtCtrlZ(file);
                    return line;
                }
                ++file.position;
                char next;
                if (ReadByte(file, next) && next != '\n')
                    PutBack(file);
                return line;
            }
            afterLineFeed = byte == '\n';
            if (byte == '\0') {
                AppendToLine(line, run, at);
                run = at + 1;
            }
        }
        AppendToLine(line, run, end);
        file.position = file.fill;
    } while (TakeBlock(file));
    return line;
}

void WriteLine(int channel, const std::string& text)
{
    FileChannel& file = OpenChannel(channel);
    if (!file.writing)
        RaiseError(54);
    PutBytes(channel, file, text.data(), text.size());
    PutBytes(channel, file, "\r\n", 2);
}

void CloseChannel(int channel)
{
    std::map<int, FileChannel>& channels = OpenChannels();
    auto found = channels.find(channel);
    if (found == channels.end())
        return;
    FileChannel& file = found->second;
    WriteFailure failure = file.writing ? WriteBuffer(file) : WriteFailure{};
    bool characterDevice = file.characterDevice;
    // Released before the number is raised, so no later close meets it again.
    DosStatus status = ReleaseChannel(channel);
    if (!failure.number && DosFailed(status))
        failure = {NumberForTransfer(status, characterDevice), WordsFor(status)};
    if (failure.number)
        RaiseError(failure.number, failure.words);
}

void CloseAllChannels()
{
    std::map<int, FileChannel>& channels = OpenChannels();
    while (!channels.empty())
        CloseChannel(channels.begin()->first);
}

bool ReadAsOneFile(const std::string& name, const std::string& other)
{
    return DosReadAsOneFile(CompletedName(name), CompletedName(other));
}
