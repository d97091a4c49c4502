// The lookup of completed DOS names on a case-sensitive host file system.
#include "host/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/dos_chars.h"
#include "host/dos_names.h"
#include "host/host_errors.h"

namespace {

// The host directories of the names looked up, by drive root and DOS
// directory. A run looks up the same few directories again and again: the
// schedule file's to read it, to search it and to write the file back.
struct RememberedDirectory {
    std::string key;
    std::string hostDirectory;
};
std::vector<RememberedDirectory> remembered;
constexpr size_t RememberedAtMost = 8;

const RememberedDirectory* Remembered(const std::string& key)
{
    for (const RememberedDirectory& directory : remembered)
        if (directory.key == key)
            return &directory;
    return nullptr;
}

void Forget(const std::string& key)
{
    for (auto it = remembered.begin(); it != remembered.end(); ++it) {
        if (it->key == key) {
            remembered.erase(it);
            return;
        }
    }
}

void Remember(const std::string& key, const std::string& hostDirectory)
{
    Forget(key);
    if (remembered.size() == RememberedAtMost)
        remembered.erase(remembered.begin());
    remembered.push_back(RememberedDirectory{key, hostDirectory});
}

enum class Found { Yes, Missing, DirectoryGone, Failed };

std::string LowerCased(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// "C:\BBS\SCHEDULE.BBS" → 'C' and {"BBS", "SCHEDULE.BBS"}.
bool SplitCompletedName(const std::string& name, char& drive, std::vector<std::string>& parts)
{
    if (name.size() < 3 || !IsDosLetter(name[0]) || name[1] != ':' || name[2] != '\\')
        return false;
    drive = DosUpperCase(name[0]);
    parts.clear();
    std::string part;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] != '\\') {
            part += name[i];
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return true;
}

// Looks at one host path: 0 and the entry, or the errno. A last part is
// looked at without following a link first, so the caller learns that it
// is one; a link whose target is missing counts as missing. A directory
// part is followed.
int Probe(const std::string& path, bool lastPart, HostEntry& entry)
{
    entry = HostEntry{};
    if (!lastPart) {
        if (RetryInterrupted([&] { return stat(path.c_str(), &entry.info); }) != 0)
            return errno;
        entry.exists = true;
        return 0;
    }
    if (RetryInterrupted([&] { return lstat(path.c_str(), &entry.info); }) != 0)
        return errno;
    if (S_ISLNK(entry.info.st_mode)) {
        entry.symbolicLink = true;
        if (RetryInterrupted([&] { return stat(path.c_str(), &entry.info); }) != 0)
            return errno;
    }
    entry.exists = true;
    return 0;
}

// The lowest host name in the directory whose DOS form is the part.
Found ScanDirectory(const std::string& directory, const std::string& part, std::string& hostName,
                    DosStatus& status)
{
    DIR* listing;
    do
        listing = opendir(directory.c_str());
    while (listing == nullptr && errno == EINTR);
    if (listing == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Found::DirectoryGone;
        status = FailureForErrno(errno, HostCall::Open);
        return Found::Failed;
    }
    hostName.clear();
    int readError = 0;
    for (;;) {
        errno = 0;
        dirent* item = readdir(listing);
        if (item == nullptr) {
            // An interrupted read of the directory is read again.
            if (errno == EINTR)
                continue;
            readError = errno;
            break;
        }
        std::string name = item->d_name;
        if ((hostName.empty() || name < hostName) && DosFormOf(name) == part)
            hostName = name;
    }
    closedir(listing);
    if (readError != 0) {
        status = FailureForErrno(readError, HostCall::Open);
        return Found::Failed;
    }
    return hostName.empty() ? Found::Missing : Found::Yes;
}

// Finds the host entry for one DOS part in a host directory: as given, in
// lower case, then by a scan.
Found FindEntry(const std::string& directory, const std::string& part, bool lastPart,
                std::string& hostName, HostEntry& entry, DosStatus& status)
{
    const std::string candidates[] = {part, LowerCased(part)};
    for (const std::string& candidate : candidates) {
        if (&candidate != &candidates[0] && candidate == part)
            break;
        int error = Probe(HostJoin(directory, candidate), lastPart, entry);
        if (error == 0) {
            hostName = candidate;
            return Found::Yes;
        }
        if (error == ENOTDIR)
            return Found::DirectoryGone;
        if (error != ENOENT) {
            status = FailureForErrno(error, HostCall::Open);
            return Found::Failed;
        }
    }

    Found found = ScanDirectory(directory, part, hostName, status);
    if (found != Found::Yes)
        return found;
    int error = Probe(HostJoin(directory, hostName), lastPart, entry);
    if (error == 0)
        return Found::Yes;
    if (error == ENOENT)
        return Found::Missing;
    if (error == ENOTDIR)
        return Found::DirectoryGone;
    status = FailureForErrno(error, HostCall::Open);
    return Found::Failed;
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return RetryInterrupted([&] { return stat(path.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode);
}

DosStatus Status(uint16_t error)
{
    return DosStatus{error, error};
}

// The end of a lookup: the last part as found (or as given when missing).
// With one part only, the directory is the drive root.
DosStatus FinishLookUp(Found found, size_t parts, const std::string& directory, const std::string& part,
                       const std::string& hostName, bool lastMayBeMissing, DosStatus failure,
                       std::string& hostPath)
{
    switch (found) {
    case Found::Yes:
        hostPath = HostJoin(directory, hostName);
        return DosStatus{};
    case Found::Missing:
        if (!lastMayBeMissing)
            return Status(DosFileNotFound);
        hostPath = HostJoin(directory, part);
        return DosStatus{};
    case Found::DirectoryGone:
        if (parts == 1 && !IsDirectory(directory))
            return Status(DosInvalidDrive);
        return Status(DosPathNotFound);
    case Found::Failed:
        break;
    }
    return failure;
}

// Walks the directory parts from the root, each found as FindEntry finds it.
DosStatus WalkDirectories(const std::string& root, const std::vector<std::string>& parts,
                          std::string& directory)
{
    directory = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string hostName;
        HostEntry entry;
        DosStatus failure;
        switch (FindEntry(directory, parts[i], false, hostName, entry, failure)) {
        case Found::Yes:
            if (!S_ISDIR(entry.info.st_mode))
                return Status(DosPathNotFound);
            directory = HostJoin(directory, hostName);
            break;
        case Found::Missing:
        case Found::DirectoryGone:
            if (i == 0 && !IsDirectory(root))
                return Status(DosInvalidDrive);
            return Status(DosPathNotFound);
        case Found::Failed:
            return failure;
        }
    }
    return DosStatus{};
}

DosStatus LookUpRoot(const std::string& root, std::string& hostPath, HostEntry& entry)
{
    int error = Probe(root, false, entry);
    if (error == ENOENT || error == ENOTDIR || (error == 0 && !S_ISDIR(entry.info.st_mode)))
        return Status(DosInvalidDrive);
    if (error != 0)
        return FailureForErrno(error, HostCall::Open);
    hostPath = root;
    return DosStatus{};
}

}  // namespace

std::string HostJoin(const std::string& directory, const std::string& name)
{
    if (directory == "/")
        return "/" + name;
    return directory + "/" + name;
}

std::string HostDriveRoot(char drive)
{
    if (!IsDosLetter(drive))
        return std::string();
    drive = DosUpperCase(drive);
    std::string variable = "QXDRIVE_";
    variable += drive;
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') {
        std::string root = value;
        if (root[0] != '/')
            return std::string();
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        return root;
    }
    return drive == 'C' ? "/" : std::string();
}

DosStatus HostLookUp(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath,
                     HostEntry& entry)
{
    entry = HostEntry{};
    char drive = 0;
    std::vector<std::string> parts;
    if (!SplitCompletedName(completedName, drive, parts))
        return Status(DosBadName);
    std::string root = HostDriveRoot(drive);
    if (root.empty())
        return Status(DosInvalidDrive);
    if (parts.empty())
        return LookUpRoot(root, hostPath, entry);

    const std::string& last = parts.back();
    std::string key = root + '\0' + completedName.substr(0, completedName.size() - last.size());
    std::string hostName;
    DosStatus failure;
    if (const RememberedDirectory* known = Remembered(key)) {
        std::string knownDirectory = known->hostDirectory;
        Found found = FindEntry(knownDirectory, last, true, hostName, entry, failure);
        if (found != Found::DirectoryGone)
            return FinishLookUp(found, parts.size(), knownDirectory, last, hostName, lastMayBeMissing, failure,
                                hostPath);
        Forget(key);
    }

    // A directory already walked to is where the walk found it, while it is
    // still there.
    std::string ownKey = root + '\0' + completedName + '\\';
    if (const RememberedDirectory* known = Remembered(ownKey)) {
        std::string knownDirectory = known->hostDirectory;
        int error = Probe(knownDirectory, true, entry);
        if (error == 0 && S_ISDIR(entry.info.st_mode)) {
            hostPath = knownDirectory;
            return DosStatus{};
        }
        // Only a directory that has gone is looked for afresh; a device
        // failure is answered at once, not tried again another way.
        if (error != 0 && error != ENOENT && error != ENOTDIR)
            return FailureForErrno(error, HostCall::Open);
        Forget(ownKey);
        entry = HostEntry{};
    }

    // The whole name as given: one call when the host spells it so.
    std::string directory = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        directory = HostJoin(directory, parts[i]);
    int error = Probe(HostJoin(directory, last), true, entry);
    if (error == 0) {
        Remember(key, directory);
        hostPath = HostJoin(directory, last);
        return DosStatus{};
    }
    if (error != ENOENT && error != ENOTDIR)
        return FailureForErrno(error, HostCall::Open);

    DosStatus walked = WalkDirectories(root, parts, directory);
    if (DosFailed(walked))
        return walked;
    Remember(key, directory);
    Found found = FindEntry(directory, last, true, hostName, entry, failure);
    return FinishLookUp(found, parts.size(), directory, last, hostName, lastMayBeMissing, failure, hostPath);
}

DosStatus HostPathOf(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath)
{
    HostEntry entry;
    return HostLookUp(completedName, lastMayBeMissing, hostPath, entry);
}
