// DOS file handles, the same on every host over its file primitives
// (portable/host_files.h). A handle opened for writing keeps what is
// written until its close, which writes it back, so a failure at any
// point leaves the old file as it was; and only when it is the file read
// under that name, byte for byte.
#include "host/dos_files.h"

#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/portable/host_files.h"
#include "host/dos_machine.h"
#include "host/write_back.h"
#include "host/write_back_left_overs.h"
#include "host/write_back_looks.h"

namespace {

enum class Use : uint8_t { Reading, Created, WritingBack, MadeLike };

struct OpenFile {
    bool inUse = false;
    OwnedHostFile file;
    Use use = Use::Reading;
    bool failed = false;   // a write found no memory: the close leaves the file as it was
    bool written = false;  // a write, or the cut of a 0-byte write, was asked for
    size_t position = 0;   // in content
    std::string content;   // writing: everything written, kept until the close
    std::string completedName;  // reading: the name the file read is kept under
    FileAsRead asRead;          // reading: the file as opened, and the bytes read
    bool endSeen = false;       // reading: a read gave nothing
};

// The numbers of DOS file handles: 0 to 4 are the standard devices, and
// an opened file gets the lowest number free from 5 on.
constexpr DosHandle FirstFileHandle = 5;

// The machine's part of the file handles: the handle table, and the files
// read, by the DOS name they were read under, as they were: the write-back
// under that name writes that file, unchanged, or nothing. Not by the
// host's name: a lookup made again could find another entry.
struct DosFileTable {
    std::vector<OpenFile> openFiles;
    std::map<std::string, FileAsRead> filesAsRead;
    std::set<std::string> readAsMissing;  // names that held nothing when opened for reading
    bool putBack = false;                 // a file opened was put back from its journal
};

DosFileTable& Files()
{
    return MachinePart<DosFileTable>();
}

// The open file of a handle, or null when the handle names none.
OpenFile* FileOf(DosHandle handle)
{
    if (handle < FirstFileHandle)
        return nullptr;
    size_t slot = static_cast<size_t>(handle - FirstFileHandle);
    std::vector<OpenFile>& openFiles = Files().openFiles;
    if (slot >= openFiles.size() || !openFiles[slot].inUse)
        return nullptr;
    return &openFiles[slot];
}

// The bytes of a file read are kept up to this length (a schedule file is
// far shorter); beyond it only its identity, size and time.
constexpr size_t KeptBytesLimit = size_t{16} << 20;

// The file read under the name, taken out: it is compared once, by the
// write-back that takes it.
FileAsRead TakeFileRead(const std::string& completedName)
{
    FileAsRead asRead;
    std::map<std::string, FileAsRead>& filesAsRead = Files().filesAsRead;
    if (auto found = filesAsRead.find(completedName); found != filesAsRead.end()) {
        asRead = std::move(found->second);
        filesAsRead.erase(found);
    }
    return asRead;
}

// Gives the file the lowest free handle.
DosHandle GiveHandle(OwnedHostFile file, Use use)
{
    size_t slot = 0;
    std::vector<OpenFile>& openFiles = Files().openFiles;
    while (slot < openFiles.size() && openFiles[slot].inUse)
        ++slot;
    if (slot == openFiles.size())
        openFiles.emplace_back();
    OpenFile& opened = openFiles[slot];
    opened.inUse = true;
    opened.file = std::move(file);
    opened.use = use;
    return static_cast<DosHandle>(slot) + FirstFileHandle;
}

// A name that holds nothing is kept so: a file that appears there before
// its write-back is another program's.
void KeepMissing(const std::string& completedName)
{
    try {
        Files().readAsMissing.insert(completedName);
    } catch (const std::bad_alloc&) {
    }
}

// A file only read is never mended: a mend writes.
DosStatus OpenForReading(const std::string& completedName, DosAccess access, DosHandle& handle)
{
    bool untouched = access == DosReadUntouched;
    OwnedHostFile file;
    FileIdentity identity;
    DosStatus status = HostOpenToRead(completedName, file, identity, untouched);
    // A replace cut between its renames leaves the name empty: undone, the
    // file is there again.
    if (status.error == DosFileNotFound && !untouched) {
        bool putBack = false;
        DosStatus mended = UndoCutReplace(completedName, access == DosReadOrMake, putBack);
        if (DosFailed(mended) || putBack)
            status = DosFailed(mended) ? mended : HostOpenToRead(completedName, file, identity);
    }
    // What a cut left of a write is mended before anything is read.
    if (!DosFailed(status) && !untouched)
        status = MendBeforeRead(*file, identity, Files().putBack);
    if (!DosFailed(status))
        status = HostLockFile(*file, false);
    if (status.error == DosFileNotFound)
        KeepMissing(completedName);
    if (DosFailed(status))
        return status;
    handle = GiveHandle(std::move(file), Use::Reading);
    OpenFile& opened = *FileOf(handle);
    opened.completedName = completedName;
    opened.asRead.known = true;
    opened.asRead.identity = identity;
    opened.asRead.bytesKept = true;
    return DosStatus{};
}

DosStatus OpenForWritingBack(const std::string& completedName, DosHandle& handle)
{
    FileAsRead asRead = TakeFileRead(completedName);
    OwnedHostFile file;
    FileIdentity identity;
    DosStatus status = HostOpenToWriteBack(completedName, file, identity);
    // A name read that is gone, or holds another file, is never written.
    if (asRead.known && (status.error == DosFileNotFound || status.error == DosPathNotFound))
        return GoneSinceRead();
    if (DosFailed(status))
        return status;
    if (asRead.known && !SameFile(identity, asRead.identity))
        return GoneSinceRead();
    if (Files().readAsMissing.count(completedName))
        return ChangedSinceRead();
    if (DosFailed(status = HostLockFile(*file, true)))
        return status;
    handle = GiveHandle(std::move(file), Use::WritingBack);
    FileOf(handle)->asRead = std::move(asRead);
    return DosStatus{};
}

void KeepIdentityAlone(FileAsRead& read)
{
    read.bytesKept = false;
    read.bytes.clear();
}

// Keeps what a read gave, up to the limit; a file beyond it, or no memory
// for its bytes, is kept by its identity alone.
void KeepRead(FileAsRead& read, const char* bytes, size_t count)
{
    if (read.bytesKept && read.bytes.size() + count <= KeptBytesLimit) {
        try {
            read.bytes.append(bytes, count);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    KeepIdentityAlone(read);
}

// Reads the rest of a file read, for its bytes to be kept whole; a rest
// that cannot be read keeps the file by its identity alone.
void KeepRest(OpenFile& file)
{
    char buffer[4096];
    uint16_t done = 0;
    while (file.asRead.bytesKept && !file.endSeen) {
        if (DosFailed(HostReadFile(*file.file, buffer, sizeof buffer, done)))
            KeepIdentityAlone(file.asRead);
        else if (done == 0)
            file.endSeen = true;
        else
            KeepRead(file.asRead, buffer, done);
    }
}

// At the close of a file read: the whole file as read is kept under the
// name it was read by.
void KeepFileRead(OpenFile& file)
{
    KeepRest(file);
    try {
        Files().filesAsRead[file.completedName] = std::move(file.asRead);
    } catch (const std::bad_alloc&) {
        // Nothing kept: the write-back under the name then refuses nothing
        // it could not, the read being the program's own.
    }
}

// Keeps what is written; a 0-byte write cuts at the position. No memory
// for the bytes fails the write, as a failing disk would.
DosStatus WriteIntoContent(OpenFile& file, const char* buffer, uint16_t count, uint16_t& done)
{
    try {
        if (count == 0)
            file.content.resize(file.position);
        else
            file.content.replace(file.position, count, buffer, count);
    } catch (const std::bad_alloc&) {
        file.failed = true;
        return WithCause(DosAnswer(DosOutOfMemory), CauseNoMemory);
    }
    done = count;
    file.position += count;
    return DosStatus{};
}

DosStatus CloseWritten(OpenFile& file)
{
    // The write that failed was reported; its data must not replace the
    // old content. A handle that was never written leaves the file as it
    // was, as DOS does.
    if (file.failed || !file.written)
        return DosStatus{};
    if (file.use == Use::WritingBack)
        return WriteBackFile(*file.file, file.content, file.asRead);
    if (file.use == Use::MadeLike)
        return MakeNewFile(*file.file, file.content);
    return WriteAllAt(*file.file, HostSlot::File, 0, file.content.data(), file.content.size());
}

}  // namespace

DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle)
{
    handle = NoDosHandle;
    if (access == DosWriteAccess)
        return OpenForWritingBack(completedName, handle);
    return OpenForReading(completedName, access, handle);
}

DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle)
{
    handle = NoDosHandle;
    // A file read that has gone is not made anew.
    if (Files().filesAsRead.count(completedName))
        return GoneSinceRead();
    OwnedHostFile file;
    DosStatus status = HostCreateFile(completedName, file);
    if (!DosFailed(status))
        status = HostLockFile(*file, true);
    if (!DosFailed(status))
        handle = GiveHandle(std::move(file), Use::Created);
    return status;
}

DosStatus DosCreateLike(const std::string& completedName, const std::string& modelName, DosHandle& handle)
{
    handle = NoDosHandle;
    std::map<std::string, FileAsRead>& filesAsRead = Files().filesAsRead;
    if (filesAsRead.count(completedName))
        return GoneSinceRead();
    OwnedHostFile file;
    FileIdentity identity;
    DosStatus status = HostPrepareLike(completedName, modelName, file, identity);
    auto model = filesAsRead.find(modelName);
    if (!DosFailed(status) && model != filesAsRead.end() && !SameFile(identity, model->second.identity))
        return ChangedSinceRead();
    if (!DosFailed(status))
        status = HostLockFile(*file, false);
    if (!DosFailed(status))
        handle = GiveHandle(std::move(file), Use::MadeLike);
    return status;
}

bool DosReadAsOneFile(const std::string& one, const std::string& other)
{
    const std::map<std::string, FileAsRead>& filesAsRead = Files().filesAsRead;
    auto first = filesAsRead.find(one), second = filesAsRead.find(other);
    return first != filesAsRead.end() && second != filesAsRead.end() &&
           SameFile(first->second.identity, second->second.identity);
}

DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosAnswer(DosInvalidHandle);
    if (file->use != Use::Reading)
        return DosAnswer(DosAccessDenied);
    DosStatus status = HostReadFile(*file->file, buffer, count, done);
    if (!DosFailed(status)) {
        KeepRead(file->asRead, buffer, done);
        file->endSeen = done == 0 && count > 0;
    }
    return status;
}

DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosAnswer(DosInvalidHandle);
    if (file->use == Use::Reading)
        return DosAnswer(DosAccessDenied);
    file->written = true;
    return WriteIntoContent(*file, buffer, count, done);
}

DosStatus DosCloseFile(DosHandle handle)
{
    OpenFile* found = FileOf(handle);
    if (found == nullptr)
        return DosAnswer(DosInvalidHandle);
    // The handle is released before anything can fail, so a failure never
    // leaves it open for a second close.
    OpenFile file = std::move(*found);
    *found = OpenFile{};

    DosStatus status{};
    if (file.use == Use::Reading)
        KeepFileRead(file);
    else
        status = CloseWritten(file);
    DosStatus closed = HostCloseFile(std::move(file.file));
    return DosFailed(status) ? status : closed;
}

bool DosIsCharacterDevice(DosHandle handle)
{
    // Only plain files are opened.
    if (FileOf(handle) != nullptr)
        return false;
    return handle >= 0 && handle < FirstFileHandle && HostIsCharacterDevice(handle);
}

bool DosFilePutBack()
{
    return Files().putBack;
}
