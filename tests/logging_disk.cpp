// A disk whose every write is logged, for the block-level crash test
// (scripts/crash-block.py): a FUSE file system that shows one file,
// "disk", held in memory and loaded from an image. Each write appends
// 'W', its offset and length (64-bit, little-endian) and its bytes to the
// log; each fsync (a flush of the loop device above it) appends 'F'. The
// log is written through before the call is answered, so its order is the
// order in which the disk took the writes.
//
// Usage: logging_disk IMAGE LOG MOUNTPOINT [FUSE options]
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char> disk;
FILE* logFile = nullptr;
const char* const DiskPath = "/disk";

void LogNumber(uint64_t value)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    std::fwrite(bytes, 1, sizeof bytes, logFile);
}

int GetAttributes(const char* path, struct stat* info, fuse_file_info*)
{
    *info = {};
    if (std::strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, DiskPath) != 0)
        return -ENOENT;
    info->st_mode = S_IFREG | 0600;
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(disk.size());
    return 0;
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, DiskPath + 1, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* file)
{
    if (std::strcmp(path, DiskPath) != 0)
        return -ENOENT;
    // No page cache between the loop device and the log.
    file->direct_io = 1;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (offset < 0 || static_cast<size_t>(offset) >= disk.size())
        return 0;
    size = std::min(size, disk.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, disk.data() + offset, size);
    return static_cast<int>(size);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (offset < 0 || static_cast<size_t>(offset) + size > disk.size())
        return -ENOSPC;
    std::memcpy(disk.data() + offset, buffer, size);
    std::fputc('W', logFile);
    LogNumber(static_cast<uint64_t>(offset));
    LogNumber(size);
    std::fwrite(buffer, 1, size, logFile);
    std::fflush(logFile);
    return static_cast<int>(size);
}

int Sync(const char*, int, fuse_file_info*)
{
    std::fputc('F', logFile);
    std::fflush(logFile);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: logging_disk IMAGE LOG MOUNTPOINT [FUSE options]\n");
        return 2;
    }
    FILE* image = std::fopen(argv[1], "rb");
    if (image == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    char block[65536];
    for (size_t got; (got = std::fread(block, 1, sizeof block, image)) > 0;)
        disk.insert(disk.end(), block, block + got);
    std::fclose(image);
    logFile = std::fopen(argv[2], "wb");
    if (logFile == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    fuse_operations operations {};
    operations.getattr = GetAttributes;
    operations.readdir = ReadDirectory;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.fsync = Sync;
    std::vector<char*> arguments{argv[0], argv[3]};
    for (int i = 4; i < argc; ++i)
        arguments.push_back(argv[i]);
    int status = fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
    std::fclose(logFile);
    return status;
}
