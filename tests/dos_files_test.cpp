// DOS file handles on real files: reading, the replacement on writing,
// locks of other processes, permissions, full and read-only disks.
#include "host/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/portable/dos_rules.h"
#include "host_fixture.h"

namespace {

// The first name looked up in a directory holds the directory open, and
// locked, for the rest of the run: a count of descriptors begins after it.
void HoldDirectoryOf(const std::string& missingName)
{
    DosHandle handle = NoDosHandle;
    if (DosOpenFile(missingName, DosReadAccess, handle).error != DosFileNotFound)
        throw std::runtime_error("not missing: " + missingName);
}


// Runs a check in another process; its exit code is the answer.
template <typename Check>
int InOtherProcess(Check check)
{
    // The child starts with a copy of this process's memory, but fcntl locks are not inherited, so
    // it counts as a stranger to them. _exit skips exit handlers and leaves copied output buffers
    // unflushed. Only the low 8 bits of the answer come back, and a gtest failure recorded in the
    // child would be lost, so checks report by their return value.
    pid_t pid = fork();
    if (pid == 0)
        _exit(check());
    return WaitForChild(pid);
}

// Tries a lock on the whole file (start and length are 0) without waiting: F_SETLK fails at once
// if it conflicts. A write lock needs a descriptor open for writing, hence the choice of open
// mode. The child's exit frees what it got. A failed open also counts as no.
bool OtherProcessCanLock(const std::string& path, short type)
{
    return InOtherProcess([&] {
               int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
               struct flock lock {};
               lock.l_type = type;
               lock.l_whence = SEEK_SET;
               return fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1;
           }) == 0;
}

// The extended error another process gets when it opens the file.
int OtherProcessOpens(const std::string& name, DosAccess access)
{
    // The child leaves its handle open; its exit releases the file and the lock. The extended
    // error is returned because the plain one is DosAccessDenied for a lock and for a missing
    // permission alike. The code has to fit in an exit status.
    return InOtherProcess([&] {
        DosHandle handle;
        return static_cast<int>(DosOpenFile(name, access, handle).extended);
    });
}

std::vector<std::string> HiddenEntries(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        throw std::runtime_error("opendir failed: " + directory);
    while (dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        if (name[0] == '.' && name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    return names;
}

// Counts the entries . and .. and the listing's own descriptor too, so the result is 3 more than
// were open before the call. That is the same at each call: compare two results, or allow for the
// 3.
int OpenDescriptors()
{
    int count = 0;
    DIR* listing = opendir("/proc/self/fd");
    while (readdir(listing))
        ++count;
    closedir(listing);
    return count;
}

ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

// A count of 0 is the end of the file; a short block is not. A failed read is recorded with EXPECT
// and ends the loop, so the caller gets what came before it.
std::string ReadAll(DosHandle handle)
{
    std::string all;
    char buffer[512];
    uint16_t done = 0;
    do {
        DosStatus status = DosReadFile(handle, buffer, sizeof buffer, done);
        EXPECT_EQ(status.error, DosOk);
        if (DosFailed(status))
            break;
        all.append(buffer, done);
    } while (done > 0);
    return all;
}

// Blocks of at most 512 bytes keep the count within uint16_t, which 128 KiB in one call would not.
// An empty string makes no call at all, so it does not cut the file. ASSERT returns from this
// function only: the calling test goes on after a failure.
void WriteAll(DosHandle handle, const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size(); at += 512) {
        std::string block = bytes.substr(at, 512);
        uint16_t done = 0;
        DosStatus status = DosWriteFile(handle, block.data(), static_cast<uint16_t>(block.size()), done);
        ASSERT_EQ(status.error, DosOk);
        ASSERT_EQ(done, block.size());
    }
}

DosStatus Open(const std::string& name, DosAccess access, DosHandle& handle)
{
    return DosOpenFile(name, access, handle);
}

// Each test gets a drive of its own with one file, known by two names: schedule for the DOS calls
// and drive.At(...) for the checks on the host. oldContent is 17 bytes long, and the members are
// built before SetUp uses them.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeDirectory(drive.At("BBS"));
        WriteBytes(drive.At("BBS/SCHEDULE.BBS"), oldContent);
    }
    HostDrive drive;
    const std::string oldContent = "NET=123\r\nNODE=4\r\n";
    const std::string schedule = "C:\\BBS\\SCHEDULE.BBS";
};

TEST_F(FilesTest, ReadsInBlocksUpToTheEnd)
{
    std::string content(1300, 'x');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('A' + i % 26);
    WriteBytes(drive.At("BBS/SCHEDULE.BBS"), content);
    DosHandle handle;
    ASSERT_EQ(Open(schedule, DosReadAccess, handle).error, DosOk);
    char buffer[512];
    uint16_t done = 0;
    std::vector<uint16_t> counts;
    do {
        ASSERT_EQ(DosReadFile(handle, buffer, sizeof buffer, done).error, DosOk);
        counts.push_back(done);
    } while (done > 0);
    // 1300 = 512 + 512 + 276; the short third block is not the end, and one more read answers 0
    // with DosOk, not an error.
    EXPECT_EQ(counts, (std::vector<uint16_t>{512, 512, 276, 0}));
    EXPECT_FALSE(DosIsCharacterDevice(handle));
    EXPECT_EQ(DosCloseFile(handle).error, DosOk);
}

struct OpenCase {
    std::string name;
    DosAccess access;
    uint16_t error;
    uint16_t extended;
    const char* rule;
};

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name << (c.access == DosWriteAccess ? " for writing" : " for reading") << " (" << c.rule << ")";
}

class OpenTest : public ::testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override
    {
        MakeDirectory(drive.At("BBS"));
        MakeDirectory(drive.At("BBS/SUB"));
        WriteBytes(drive.At("BBS/SCHEDULE.BBS"), "content");
        WriteBytes(drive.At("BBS/LOCKED.BBS"), "content");
        // The superuser may write a 0444 file as far as the kernel is concerned, so for that user
        // the denial its row expects has to come from a look at the mode bits, not from a failing
        // open.
        chmod(drive.At("BBS/LOCKED.BBS").c_str(), 0444);
        MakeLink("/dev/null", drive.At("BBS/NULL"));
        MakeLink("/dev/zero", drive.At("BBS/ZERO"));
        MakeSocket(drive.At("BBS/SOCKET"));
        // No process has the other end of this FIFO, so a plain blocking open would hang the test;
        // the rows that name it also show that the call returns.
        if (mkfifo(drive.At("BBS/FIFO").c_str(), 0666) != 0)
            throw std::runtime_error("mkfifo failed");
    }
    HostDrive drive;
};

// A missing last part gives DosFileNotFound; a missing directory before it, or a file used as one,
// gives DosPathNotFound. Names that exist but are no plain file give DosAccessDenied, and drive
// E:, which is not mapped, gives DosInvalidDrive.
const std::vector<OpenCase> openCases = {
    {"C:\\BBS\\SCHEDULE.BBS", DosReadAccess, DosOk, DosOk, "a plain file"},
    {"C:\\BBS\\SCHEDULE.BBS", DosWriteAccess, DosOk, DosOk, "a plain file"},
    {"C:\\BBS\\MISSING.BBS", DosReadAccess, DosFileNotFound, DosFileNotFound, "a missing file"},
    {"C:\\BBS\\MISSING.BBS", DosWriteAccess, DosFileNotFound, DosFileNotFound, "a missing file"},
    {"C:\\NOPE\\SCHEDULE.BBS", DosReadAccess, DosPathNotFound, DosPathNotFound, "a missing directory"},
    {"C:\\NOPE\\SCHEDULE.BBS", DosWriteAccess, DosPathNotFound, DosPathNotFound, "a missing directory"},
    {"C:\\BBS\\SCHEDULE.BBS\\X", DosReadAccess, DosPathNotFound, DosPathNotFound, "a file as directory"},
    {"C:\\BBS\\SUB", DosReadAccess, DosAccessDenied, DosAccessDenied, "a directory"},
    {"C:\\BBS\\SUB", DosWriteAccess, DosAccessDenied, DosAccessDenied, "a directory"},
    {"C:\\BBS\\LOCKED.BBS", DosReadAccess, DosOk, DosOk, "a read-only file"},
    {"C:\\BBS\\LOCKED.BBS", DosWriteAccess, DosAccessDenied, DosAccessDenied, "a read-only file, as root"},
    {"C:\\BBS\\NULL", DosReadAccess, DosAccessDenied, DosAccessDenied, "a device is never read"},
    {"C:\\BBS\\NULL", DosWriteAccess, DosAccessDenied, DosAccessDenied, "a device is never written"},
    {"C:\\BBS\\ZERO", DosReadAccess, DosAccessDenied, DosAccessDenied, "an endless device"},
    {"C:\\BBS\\SOCKET", DosReadAccess, DosAccessDenied, DosAccessDenied, "a socket"},
    {"C:\\BBS\\FIFO", DosReadAccess, DosAccessDenied, DosAccessDenied, "a FIFO is never waited on"},
    {"C:\\BBS\\FIFO", DosWriteAccess, DosAccessDenied, DosAccessDenied, "a FIFO is never waited on"},
    {"E:\\SCHEDULE.BBS", DosReadAccess, DosInvalidDrive, DosInvalidDrive, "an unmapped drive"},
};

TEST_P(OpenTest, AnswersAsDos)
{
    const OpenCase& c = GetParam();
    // Starts as something other than NoDosHandle, so the check after a failed open shows that the
    // call itself reset it.
    DosHandle handle = 12345;
    DosStatus status = Open(c.name, c.access, handle);
    EXPECT_EQ(status.error, c.error) << c.rule;
    EXPECT_EQ(status.extended, c.extended) << c.rule;
    if (status.error == DosOk) {
        EXPECT_NE(handle, NoDosHandle);
        EXPECT_EQ(DosCloseFile(handle).error, DosOk);
    } else {
        EXPECT_EQ(handle, NoDosHandle);
    }
    EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{}) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenTest, ::testing::ValuesIn(openCases));

// Nothing but a plain file is opened: no descriptor is taken, no critical
// error raised, and the standard handles are still asked of the host.
TEST_F(OpenTest, AnythingButAPlainFileIsRefusedUnopened)
{
    // TEST_F on this fixture runs once and without a parameter, so GetParam() must not be called
    // here. The directory is held first: otherwise the first open in the loop would add its
    // descriptor and the comparison with before would fail.
    HoldDirectoryOf("C:\\BBS\\MISSING");
    int before = OpenDescriptors();
    for (const char* name : {"C:\\BBS\\SOCKET", "C:\\BBS\\FIFO", "C:\\BBS\\ZERO", "C:\\BBS\\SUB"}) {
        DosHandle handle;
        EXPECT_EQ(Open(name, DosReadAccess, handle).error, DosAccessDenied) << name;
        EXPECT_EQ(OpenDescriptors(), before) << name;
    }

    DosHandle handle;
    ASSERT_EQ(Open("C:\\BBS\\SCHEDULE.BBS", DosReadAccess, handle).error, DosOk);
    EXPECT_FALSE(DosIsCharacterDevice(handle));
    EXPECT_EQ(DosCloseFile(handle).error, DosOk);
    struct stat info {};
    ASSERT_EQ(fstat(0, &info), 0);
    EXPECT_EQ(DosIsCharacterDevice(0), S_ISCHR(info.st_mode));
}

// The superuser passes every permission check, so these run as nobody.
TEST_F(FilesTest, PermissionsOfAnOrdinaryUser)
{
    // The directories above the file are opened to everyone, so each refusal comes from the 0600
    // file or the 0700 directory itself and not from the way to it. All of it must be set up
    // before AsNobody takes the rights away.
    ASSERT_EQ(chmod(drive.root.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(drive.At("BBS").c_str(), 0755), 0);
    ASSERT_EQ(chmod(drive.At("BBS/SCHEDULE.BBS").c_str(), 0600), 0);
    MakeDirectory(drive.At("CLOSED"), 0700);
    WriteBytes(drive.At("CLOSED/SCHEDULE.BBS"), "x");

    AsNobody nobody;
    DosHandle handle;
    struct Row {
        std::string name;
        DosAccess access;
        const char* rule;
    };
    for (const Row& row : {Row{schedule, DosReadAccess, "a file of another user"},
                           Row{schedule, DosWriteAccess, "a file of another user"},
                           Row{"C:\\CLOSED\\SCHEDULE.BBS", DosReadAccess, "a directory not to be searched"}}) {
        DosStatus status = Open(row.name, row.access, handle);
        EXPECT_EQ(status.error, DosAccessDenied) << row.rule;
        EXPECT_EQ(status.extended, DosAccessDenied) << row.rule;
    }
}

TEST_F(FilesTest, WritingReplacesTheFileOnlyAtTheClose)
{
    // Owner 65534 is not what a file newly made by the superuser would have, so finding it after
    // the close, on another inode, shows that it was carried over to the new file. The mode is
    // checked the same way.
    ASSERT_EQ(chmod(drive.At("BBS/SCHEDULE.BBS").c_str(), 0640), 0);
    ASSERT_EQ(chown(drive.At("BBS/SCHEDULE.BBS").c_str(), 65534, 65534), 0);
    ino_t oldInode = InodeOf(drive.At("BBS/SCHEDULE.BBS"));

    DosHandle handle;
    ASSERT_EQ(Open(schedule, DosWriteAccess, handle).error, DosOk);
    uint16_t done = 1;
    // A write of zero bytes cuts the file at the current position, here 0, and is itself only
    // pending until the close. done starts at 1 to show that the call sets it.
    ASSERT_EQ(DosWriteFile(handle, "", 0, done).error, DosOk);
    EXPECT_EQ(done, 0);
    WriteAll(handle, "NAME=New\r\n");
    // Nothing is made before the close.
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), oldContent);
    EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});

    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), "NAME=New\r\n");
    EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});
    struct stat info {};
    ASSERT_EQ(stat(drive.At("BBS/SCHEDULE.BBS").c_str(), &info), 0);
    EXPECT_NE(info.st_ino, oldInode);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access/_default:
// a version, then tag, permissions and id of each entry in tag order.
std::string Acl(std::initializer_list<std::array<uint32_t, 3>> entries)
{
    // AccessAcl below has five entries and so comes to 4 + 5 * 8 = 44 bytes. The entries must be
    // given in tag order, as the kernel checks the order when the attribute is set.
    std::string bytes;
    auto put = [&](uint32_t value, size_t size) {
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

// The id of an entry that names nobody. The kernel gives such entries back with all ones, so an
// ACL set with this value reads back as the same bytes.
constexpr uint32_t NoId = 0xFFFFFFFF;
// Owner rw, user 1500 rw, group r, mask rw, others r: mode 0664.
const std::string AccessAcl = Acl({{0x01, 6, NoId}, {0x02, 6, 1500}, {0x04, 4, NoId}, {0x10, 6, NoId}, {0x20, 4, NoId}});

// listxattr gives the names one after another, each ended by a zero byte, so at moves by the
// length plus 1: after "user.origin", 11 characters, the next starts 12 further on. A failed
// listing gives -1 and an empty map, and a value that cannot be read is kept as an empty string.
std::map<std::string, std::string> AttributesOf(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    char names[4096];
    ssize_t size = listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t length = getxattr(path.c_str(), names + at, value, sizeof value);
        attributes[names + at] = std::string(value, static_cast<size_t>(length > 0 ? length : 0));
    }
    return attributes;
}

// Flag 0 creates the attribute or replaces it. Setting the access ACL also changes the mode bits:
// AccessAcl turns a file into 0664. A file system without these attributes ends the test with an
// exception rather than a misleading comparison.
void SetAttribute(const std::string& path, const std::string& name, const std::string& value)
{
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
        throw std::runtime_error("setxattr failed: " + name + ": " + std::strerror(errno));
}

void Own(const std::string& path, uid_t owner, gid_t group, mode_t mode)
{
    // chown comes first because it clears the setuid bit of a regular file, even for the
    // superuser; with the order reversed, the 06640 of the first row would lose it.
    if (chown(path.c_str(), owner, group) != 0 || chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot give away " + path);
}

// arrange runs on a fresh drive before the open, with the test's full rights; asNobody says who
// then writes. replaced is judged by the inode number: a rename brings a new one, writing in place
// keeps the old.
struct WayCase {
    const char* rule;
    std::function<void(const HostDrive&)> arrange;
    bool asNobody;
    bool replaced;  // a new file renamed over the old one, or the old one written in place
};

// Whichever way the file is written, it keeps its owner, group, bits,
// links and attributes; the rename is taken only where the new file can
// have them all.
TEST_F(FilesTest, EachFileIsWrittenTheWayThatKeepsWhatItHas)
{
    auto file = [](const HostDrive& d) { return d.At("BBS/SCHEDULE.BBS"); };
    // What a rename would cost in the rows written in place: a hard-linked file would part from
    // its other name, a file made by nobody could not be given to user 1500, and a directory
    // without write permission takes no new entry. In the default ACL row a new file would inherit
    // entries the old one lacks, and the attribute comparison would show them.
    const WayCase cases[] = {
        {"a file of another owner, by the superuser",
         [&](const HostDrive& d) { Own(file(d), 1500, 1500, 06640); }, false, true},
        {"a file with extended attributes and an ACL",
         [&](const HostDrive& d) {
             SetAttribute(file(d), "user.origin", "the BBS");
             SetAttribute(file(d), "system.posix_acl_access", AccessAcl);
         },
         false, true},
        {"a directory whose default ACL the file lacks",
         [&](const HostDrive& d) { SetAttribute(d.At("BBS"), "system.posix_acl_default", AccessAcl); }, false, true},
        {"a hard-linked file",
         [&](const HostDrive& d) { ASSERT_EQ(link(file(d).c_str(), d.At("BBS/OTHER.BBS").c_str()), 0); }, false, false},
        {"a file of another user in a directory that one may write",
         [&](const HostDrive& d) {
             Own(d.At("BBS"), 1500, 1500, 0777);
             Own(file(d), 1500, 1500, 0666);
         },
         true, false},
        {"a writable file in a directory of another user",
         [&](const HostDrive& d) {
             Own(d.At("BBS"), 1500, 1500, 0755);
             Own(file(d), 1500, 1500, 0666);
         },
         true, false},
        {"a directory that can be written but not read",
         [&](const HostDrive& d) {
             Own(d.At("BBS"), 1500, 1500, 0733);
             Own(file(d), 65534, 65534, 0644);
         },
         true, false},
    };
    for (const WayCase& c : cases) {
        SCOPED_TRACE(c.rule);
        HostDrive here;
        MakeDirectory(here.At("BBS"));
        const std::string path = file(here);
        WriteBytes(path, oldContent);
        ASSERT_EQ(chmod(here.root.path.c_str(), 0755), 0);
        c.arrange(here);
        // Taken after arrange, which may change owner, mode, link count and attributes; these are
        // the values the write must keep.
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        std::map<std::string, std::string> attributes = AttributesOf(path);

        // Nobody has no home to keep a journal in.
        TempDir state;
        ASSERT_EQ(chmod(state.path.c_str(), 01777), 0);
        setenv("XDG_STATE_HOME", state.path.c_str(), 1);
        DosHandle handle;
        DosStatus opened{}, closed{};
        {
            // The end of the block ends the change of user, so the checks run with full rights
            // again. optional makes the change conditional while its end stays tied to the block.
            std::optional<AsNobody> nobody;
            if (c.asNobody)
                nobody.emplace();
            opened = Open(schedule, DosWriteAccess, handle);
            if (!DosFailed(opened)) {
                WriteAll(handle, "NAME=New\r\n");
                EXPECT_EQ(ReadBytes(path), oldContent) << "nothing changes before the close";
                closed = DosCloseFile(handle);
            }
        }
        // Put before the first ASSERT, which returns from the test: a failing row must not leave
        // the variable pointing at a directory that is gone.
        unsetenv("XDG_STATE_HOME");
        ASSERT_EQ(opened.error, DosOk);
        ASSERT_EQ(closed.error, DosOk);
        EXPECT_EQ(ReadBytes(path), "NAME=New\r\n");
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(AttributesOf(path), attributes);
        if (before.st_nlink > 1) {
            EXPECT_EQ(ReadBytes(here.At("BBS/OTHER.BBS")), "NAME=New\r\n");
        }
        EXPECT_EQ(HiddenEntries(here.At("BBS")), std::vector<std::string>{});
    }
}

// A file that another program changed after it was read is not written,
// either way; one read and left alone is. Another file at the name, even
// of the same bytes, is refused by the write-back's open itself.
TEST_F(FilesTest, AFileChangedSinceItWasReadIsNotWritten)
{
    const std::string path = drive.At("BBS/SCHEDULE.BBS");
    enum class Change { None, Appended, AnotherFile };
    struct Case {
        const char* what;
        Change change;
        bool refusedByTheOpen;
    } cases[] = {
        {"unchanged", Change::None, false},
        {"a line appended", Change::Appended, false},
        {"another file of the same bytes", Change::AnotherFile, true},
    };
    for (bool linked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(linked ? "in place, " : "replaced, ") + c.what);
            WriteBytes(path, oldContent);
            // OTHER.BBS is left from the row before when linked, and a second name decides between
            // renaming and writing in place, so each row starts with one name again. In the first
            // rows there is nothing to remove and the failure does not matter.
            unlink(drive.At("BBS/OTHER.BBS").c_str());
            if (linked) {
                ASSERT_EQ(link(path.c_str(), drive.At("BBS/OTHER.BBS").c_str()), 0);
            }
            DosHandle handle;
            // The read has to go through the DOS calls: it is what the later write is measured
            // against, and it still counts after its handle is closed.
            ASSERT_EQ(Open(schedule, DosReadAccess, handle).error, DosOk);
            EXPECT_EQ(ReadAll(handle), oldContent);
            ASSERT_EQ(DosCloseFile(handle).error, DosOk);
            if (c.change == Change::Appended)
                std::ofstream(path, std::ios::binary | std::ios::app) << "NODE=5\r\n";
            if (c.change == Change::AnotherFile) {
                WriteBytes(path + ".new", oldContent);
                ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
            }
            std::string before = ReadBytes(path);

            // The appended line passes the open and is refused at the close; the other file is
            // refused here. status ends as the answer of the last call made, so the checks below
            // serve both.
            DosStatus status = Open(schedule, DosWriteAccess, handle);
            EXPECT_EQ(DosFailed(status), c.refusedByTheOpen);
            if (!DosFailed(status)) {
                WriteAll(handle, "NAME=New\r\n");
                status = DosCloseFile(handle);
            }
            bool changed = c.change != Change::None;
            EXPECT_EQ(status.error, changed ? DosAccessDenied : DosOk);
            EXPECT_EQ(status.extended, changed ? DosSharingViolation : DosOk);
            EXPECT_EQ(ReadBytes(path), changed ? before : "NAME=New\r\n");
            EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});
        }
    }
}

// The first open writes nothing, and its close must not take that for an empty file. The second
// writes 0 bytes at position 0, which cuts the file there, and the close carries it out. A null
// buffer is accepted with a count of 0.
TEST_F(FilesTest, OnlyTheCutOfAZeroByteWriteEmptiesTheFile)
{
    std::string old = ReadBytes(drive.At("BBS/SCHEDULE.BBS"));
    ASSERT_FALSE(old.empty());
    DosHandle handle;
    ASSERT_EQ(Open(schedule, DosWriteAccess, handle).error, DosOk);
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), old);

    uint16_t done = 1;
    ASSERT_EQ(Open(schedule, DosWriteAccess, handle).error, DosOk);
    ASSERT_EQ(DosWriteFile(handle, nullptr, 0, done).error, DosOk);
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), "");
}

TEST_F(FilesTest, FileFoundByItsDosFormIsReplacedUnderItsHostName)
{
    MakeDirectory(drive.At("bbs2"));
    WriteBytes(drive.At("bbs2/Schedule.Bbs"), oldContent);
    DosHandle handle;
    ASSERT_EQ(Open("C:\\BBS2\\SCHEDULE.BBS", DosWriteAccess, handle).error, DosOk);
    WriteAll(handle, "new");
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_EQ(ReadBytes(drive.At("bbs2/Schedule.Bbs")), "new");
    EXPECT_EQ(access(drive.At("bbs2/SCHEDULE.BBS").c_str(), F_OK), -1);
}

// A file reached through links is written where it is, in place: no step
// of the write-back works in another directory than the one held.
TEST_F(FilesTest, LinksKeepPointingAtTheFileWrittenInPlace)
{
    MakeDirectory(drive.At("real"));
    WriteBytes(drive.At("real/schedule.bbs"), oldContent);
    // SECOND.BBS leads to FIRST.BBS and that one out of BBS into real; a relative target is taken
    // from the directory of the link, not of the process. Replacing by the name opened would turn
    // a link into a plain file, which the readlink below would show.
    MakeLink("../real/schedule.bbs", drive.At("BBS/FIRST.BBS"));
    MakeLink("FIRST.BBS", drive.At("BBS/SECOND.BBS"));
    struct stat before {};
    ASSERT_EQ(stat(drive.At("real/schedule.bbs").c_str(), &before), 0);

    DosHandle handle;
    ASSERT_EQ(Open("C:\\BBS\\SECOND.BBS", DosWriteAccess, handle).error, DosOk);
    EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});
    EXPECT_EQ(HiddenEntries(drive.At("real")), std::vector<std::string>{});
    WriteAll(handle, "through the links");
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    struct stat after {};
    ASSERT_EQ(stat(drive.At("real/schedule.bbs").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    EXPECT_EQ(ReadBytes(drive.At("real/schedule.bbs")), "through the links");
    char target[256] = {};
    ASSERT_GT(readlink(drive.At("BBS/SECOND.BBS").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "FIRST.BBS");
    EXPECT_EQ(ReadBytes(drive.At("BBS/SECOND.BBS")), "through the links");
    EXPECT_EQ(HiddenEntries(drive.At("real")), std::vector<std::string>{});
}

TEST_F(FilesTest, KilledWriterLeavesTheOldFileAndTheNextRunWorks)
{
    // SIGKILL cannot be caught and runs no cleanup, as in a crash with "half" written and the file
    // not closed. The expected answer is 128 + 9 = 137; 1 would mean that the open or the write
    // failed first. The kernel frees a dead process's locks, so they do not block the next open.
    int status = InOtherProcess([&] {
        DosHandle handle;
        uint16_t done = 0;
        if (DosFailed(DosOpenFile(schedule, DosWriteAccess, handle)) ||
            DosFailed(DosWriteFile(handle, "half", 4, done)))
            return 1;
        kill(getpid(), SIGKILL);
        return 2;
    });
    ASSERT_EQ(status, 128 + SIGKILL);
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), oldContent);
    EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});

    DosHandle handle;
    ASSERT_EQ(Open(schedule, DosWriteAccess, handle).error, DosOk);
    WriteAll(handle, "whole");
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), "whole");
}

TEST_F(FilesTest, LockOfAnotherProcessIsASharingConflict)
{
    // A read lock can be shared, so two readers get along; a writer on either side conflicts.
    // DosAccessDenied is the plain error then, and the lock shows only in extended.
    struct Row {
        short heldLock;
        DosAccess access;
        uint16_t extended;  // what the open answers
    };
    for (const Row& row : {Row{F_WRLCK, DosReadAccess, DosLockViolation},
                           Row{F_WRLCK, DosWriteAccess, DosLockViolation},
                           Row{F_RDLCK, DosReadAccess, DosOk},
                           Row{F_RDLCK, DosWriteAccess, DosLockViolation}}) {
        LockHolder other(drive.At("BBS/SCHEDULE.BBS"), row.heldLock);
        DosHandle handle;
        DosStatus status = Open(schedule, row.access, handle);
        EXPECT_EQ(status.extended, row.extended) << row.heldLock << " " << row.access;
        EXPECT_EQ(status.error, row.extended == DosOk ? DosOk : DosAccessDenied);
        if (!DosFailed(status))
            DosCloseFile(handle);
        EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});
    }
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), oldContent);
}

// A read handle lets others read and not write; a write handle keeps both out until its close. The
// checks run in a child, since this process's own lock would never conflict with its own request.
TEST_F(FilesTest, HandlesLockTheirFileAgainstOtherProcesses)
{
    const std::string path = drive.At("BBS/SCHEDULE.BBS");
    DosHandle handle;
    ASSERT_EQ(Open(schedule, DosReadAccess, handle).error, DosOk);
    EXPECT_TRUE(OtherProcessCanLock(path, F_RDLCK));
    EXPECT_FALSE(OtherProcessCanLock(path, F_WRLCK));
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_TRUE(OtherProcessCanLock(path, F_WRLCK));

    ASSERT_EQ(Open(schedule, DosWriteAccess, handle).error, DosOk);
    EXPECT_FALSE(OtherProcessCanLock(path, F_RDLCK));
    EXPECT_EQ(OtherProcessOpens(schedule, DosReadAccess), DosLockViolation);
    EXPECT_EQ(OtherProcessOpens(schedule, DosWriteAccess), DosLockViolation);
    WriteAll(handle, "new");
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_TRUE(OtherProcessCanLock(path, F_WRLCK));
    EXPECT_EQ(OtherProcessOpens(schedule, DosWriteAccess), DosOk);
}

TEST_F(FilesTest, CreateMakesTheDosSpellingAndNeverEmptiesAFile)
{
    MakeDirectory(drive.At("bbs2"));
    // A new file's 0666 less the umask 027 gives the 0640 checked below. The umask belongs to the
    // whole process, so it is put back before the first ASSERT can return.
    mode_t oldMask = umask(027);
    DosHandle handle;
    DosStatus status = DosCreateFile("C:\\BBS2\\NEW.BBS", handle);
    umask(oldMask);
    ASSERT_EQ(status.error, DosOk);
    // Checked first: a close of any descriptor of the file in this process
    // (ReadBytes) gives up the process's lock on it.
    EXPECT_FALSE(OtherProcessCanLock(drive.At("bbs2/NEW.BBS"), F_RDLCK));
    EXPECT_EQ(ReadBytes(drive.At("bbs2/NEW.BBS")), "");
    struct stat info {};
    ASSERT_EQ(stat(drive.At("bbs2/NEW.BBS").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    WriteAll(handle, "in place");
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    EXPECT_EQ(ReadBytes(drive.At("bbs2/NEW.BBS")), "in place");

    EXPECT_EQ(DosCreateFile(schedule, handle).error, DosAccessDenied);
    EXPECT_EQ(DosCreateFile("C:\\BBS2\\NEW.BBS", handle).error, DosAccessDenied);
    EXPECT_EQ(ReadBytes(drive.At("BBS/SCHEDULE.BBS")), oldContent);
    EXPECT_EQ(ReadBytes(drive.At("bbs2/NEW.BBS")), "in place");
    EXPECT_EQ(DosCreateFile("C:\\NOPE\\NEW.BBS", handle).error, DosPathNotFound);
    EXPECT_EQ(DosCreateFile("E:\\NEW.BBS", handle).error, DosInvalidDrive);
}

TEST_F(FilesTest, HandlesAreUsedOnlyAsOpened)
{
    DosHandle reading;
    DosHandle writing;
    ASSERT_EQ(Open(schedule, DosReadAccess, reading).error, DosOk);
    char buffer[16];
    uint16_t done = 7;
    EXPECT_EQ(DosWriteFile(reading, "x", 1, done).error, DosAccessDenied);
    EXPECT_EQ(done, 0);
    ASSERT_EQ(DosCloseFile(reading).error, DosOk);
    // A second close is refused (the host descriptor may belong to another
    // handle by now).
    EXPECT_EQ(DosCloseFile(reading).error, DosInvalidHandle);
    EXPECT_EQ(DosReadFile(reading, buffer, sizeof buffer, done).error, DosInvalidHandle);

    ASSERT_EQ(Open(schedule, DosWriteAccess, writing).error, DosOk);
    EXPECT_EQ(DosReadFile(writing, buffer, sizeof buffer, done).error, DosAccessDenied);
    ASSERT_EQ(DosCloseFile(writing).error, DosOk);

    // Handle 0 can be asked about with DosIsCharacterDevice, yet reading, writing and closing
    // refuse it like a number that was never given out.
    for (DosHandle bad : {NoDosHandle, 0, 4, 999}) {
        EXPECT_EQ(DosReadFile(bad, buffer, sizeof buffer, done).error, DosInvalidHandle) << bad;
        EXPECT_EQ(DosWriteFile(bad, buffer, 1, done).error, DosInvalidHandle) << bad;
        EXPECT_EQ(DosCloseFile(bad).error, DosInvalidHandle) << bad;
    }
    EXPECT_FALSE(DosIsCharacterDevice(999));
}

TEST_F(FilesTest, NoFreeDescriptorIsTooManyOpenFiles)
{
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> spare;
    rlimit tight = saved;
    // OpenDescriptors counts 3 too many, so with no gaps in the numbers 7 descriptors stay free;
    // the loop below takes them until open fails. Only the soft limit is lowered, which allows
    // raising it again afterwards.
    tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 4);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        spare.push_back(fd);
    DosHandle handle;
    DosStatus reading = Open(schedule, DosReadAccess, handle);
    DosStatus writing = Open(schedule, DosWriteAccess, handle);
    // Descriptors and limit are given back before the checks, because HiddenEntries needs a
    // descriptor for its opendir.
    for (int fd : spare)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(reading.error, DosTooManyOpenFiles);
    EXPECT_EQ(writing.error, DosTooManyOpenFiles);
    EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});
}

// A failing read: /proc/self/mem has nothing at address 0.
TEST_F(FilesTest, DeviceFailureOnReadIsAnsweredWithItsCriticalErrorAndKeepsTheHandle)
{
    drive.environment.Set("QXDRIVE_P", "/proc");
    DosHandle handle;
    // /proc/self/mem is a regular file to stat, so it passes the plain-file rule and the failure
    // comes only at the read.
    ASSERT_EQ(Open("P:\\SELF\\MEM", DosReadAccess, handle).error, DosOk);
    char buffer[16];
    uint16_t done = 0;
    DosStatus status = DosReadFile(handle, buffer, sizeof buffer, done);
    EXPECT_EQ(status.error, DosFailOnInt24);
    EXPECT_EQ(status.critical.code, CriticalGeneralFailure);
    EXPECT_TRUE(status.critical.diskDevice);
    // The failure does not use up the handle: a second read gives the same error rather than
    // DosInvalidHandle, and the close still works.
    EXPECT_EQ(DosReadFile(handle, buffer, sizeof buffer, done).error, DosFailOnInt24);
    EXPECT_EQ(DosCloseFile(handle).error, DosOk);

    ASSERT_EQ(Open("P:\\SELF\\MEM", DosReadAccess, handle).error, DosOk);
    EXPECT_EQ(DosReadFile(handle, buffer, sizeof buffer, done).error, DosFailOnInt24);
    EXPECT_EQ(DosCloseFile(handle).error, DosOk);
}

// Adds a small second disk as D:, a tmpfs that each test makes for itself. MapDriveD also writes
// the old file onto it, so it has to be called before the disk is filled or made read-only.
class FullDiskTest : public FilesTest {
protected:
    void MapDriveD(const ScopedTmpfs& disk)
    {
        drive.environment.Set("QXDRIVE_D", disk.directory.path);
        WriteBytes(disk.directory.path + "/SCHEDULE.BBS", oldContent);
    }
};

// Replaced, no room for the new file's content fails the close; the new
// file goes and the old one stays.
TEST_F(FullDiskTest, NoRoomForTheNewContentFailsTheCloseAndKeepsTheOld)
{
    // 128 KiB for a disk of 64 KiB: the 256 writes of 512 bytes are each answered with DosOk, as
    // WriteAll asserts, because nothing goes to the disk before the close.
    ScopedTmpfs disk("size=64k");
    MapDriveD(disk);
    DosHandle handle;
    ASSERT_EQ(Open("D:\\SCHEDULE.BBS", DosWriteAccess, handle).error, DosOk);
    WriteAll(handle, std::string(128 * 1024, 'x'));
    EXPECT_EQ(DosCloseFile(handle).error, DosDiskFull);
    EXPECT_EQ(ReadBytes(disk.directory.path + "/SCHEDULE.BBS"), oldContent);
    EXPECT_EQ(HiddenEntries(disk.directory.path), std::vector<std::string>{});
}

// In place, no room for the new length fails at the close, before any old
// byte is touched; the file keeps its content and length.
TEST_F(FullDiskTest, InPlaceWithoutRoomForTheNewLengthKeepsTheOld)
{
    ScopedTmpfs disk("size=64k");
    MapDriveD(disk);
    const std::string path = disk.directory.path + "/SCHEDULE.BBS";
    // The second name makes the write go in place. The link and the old file must exist before
    // FillDisk leaves no room; with pages of 4096 bytes the 17 old bytes lie in one, and 8192 new
    // ones need a second.
    ASSERT_EQ(link(path.c_str(), (disk.directory.path + "/OTHER.BBS").c_str()), 0);
    FillDisk(disk.directory.path);
    DosHandle handle;
    ASSERT_EQ(Open("D:\\SCHEDULE.BBS", DosWriteAccess, handle).error, DosOk);
    WriteAll(handle, std::string(8192, 'n'));
    EXPECT_EQ(DosCloseFile(handle).error, DosDiskFull);
    EXPECT_EQ(ReadBytes(path), oldContent);
    EXPECT_EQ(HiddenEntries(disk.directory.path), std::vector<std::string>{});
}

// The file size limit (ulimit -f) is a full disk on both ways, and leaves
// the old file whole and nothing beside it.
TEST_F(FilesTest, FileSizeLimitIsAFullDisk)
{
    const std::string path = drive.At("BBS/SCHEDULE.BBS");
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "replaced");
        if (linked) {
            ASSERT_EQ(link(path.c_str(), drive.At("BBS/OTHER.BBS").c_str()), 0);
        }
        // Done in a child, since the limit and the ignored signal would otherwise stay with this
        // process. 100 and 101 tell a failure before the close from the answer of the close.
        int answer = InOtherProcess([&] {
            // Passing the limit sends SIGXFSZ, which ends a process by default; ignored, the write
            // fails with EFBIG instead and can be answered as a full disk.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            DosHandle handle;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || DosFailed(Open(schedule, DosWriteAccess, handle)))
                return 100;
            std::string block(512, 'n');
            uint16_t done = 512;
            // 16 * 512 = 8192 bytes, twice the limit; the writes still succeed, and the limit is
            // met at the close.
            for (int i = 0; i < 16; ++i)
                if (DosFailed(DosWriteFile(handle, block.data(), 512, done)))
                    return 101;
            return static_cast<int>(DosCloseFile(handle).error);
        });
        EXPECT_EQ(answer, DosDiskFull);
        EXPECT_EQ(ReadBytes(path), oldContent);
        EXPECT_EQ(HiddenEntries(drive.At("BBS")), std::vector<std::string>{});
    }
}

// No entry left for the new file fails the close as a full disk;
// everything taken is released and the old file stays.
TEST_F(FullDiskTest, NoRoomForTheNewFileFailsTheClose)
{
    // The two inodes go to the root directory and SCHEDULE.BBS, so there is space for content but
    // no entry for a new file.
    ScopedTmpfs disk("size=64k,nr_inodes=2");
    MapDriveD(disk);
    DosHandle handle;
    HoldDirectoryOf("D:\\MISSING");
    int before = OpenDescriptors();
    ASSERT_EQ(Open("D:\\SCHEDULE.BBS", DosWriteAccess, handle).error, DosOk);
    WriteAll(handle, "new");
    EXPECT_EQ(DosCloseFile(handle).error, DosDiskFull);
    // The directory's lock, taken by the first open, goes with the end of
    // the write-back.
    EXPECT_EQ(OpenDescriptors(), before - 1);
    EXPECT_TRUE(OtherProcessCanLock(disk.directory.path + "/SCHEDULE.BBS", F_WRLCK));
    // A create meets the same lack of inodes in its own call and answers DosCannotMake, where the
    // write-back answered DosDiskFull at the close.
    EXPECT_EQ(DosCreateFile("D:\\OTHER.BBS", handle).error, DosCannotMake);
    EXPECT_EQ(ReadBytes(disk.directory.path + "/SCHEDULE.BBS"), oldContent);
}

TEST_F(FullDiskTest, ReadOnlyDiskIsAnsweredAsWriteProtected)
{
    ScopedTmpfs disk("size=64k");
    MapDriveD(disk);
    disk.MakeReadOnly();
    DosHandle handle;
    HoldDirectoryOf("D:\\MISSING");
    int before = OpenDescriptors();
    // Everything the open or the create took is released with the answer.
    for (bool create : {false, true}) {
        // Both are refused at once, not at a later close, and the critical error carries the
        // reason while the plain error is the same DosFailOnInt24 as for a failed read.
        DosStatus status = create ? DosCreateFile("D:\\NEW.BBS", handle) : Open("D:\\SCHEDULE.BBS", DosWriteAccess, handle);
        EXPECT_EQ(status.error, DosFailOnInt24) << create;
        EXPECT_EQ(status.critical.code, CriticalWriteProtected) << create;
        EXPECT_TRUE(status.critical.diskDevice) << create;
        EXPECT_EQ(OpenDescriptors(), before) << create;
    }

    ASSERT_EQ(Open("D:\\SCHEDULE.BBS", DosReadAccess, handle).error, DosOk);
    EXPECT_EQ(ReadAll(handle), oldContent);
    EXPECT_EQ(DosCloseFile(handle).error, DosOk);
}

}  // namespace
