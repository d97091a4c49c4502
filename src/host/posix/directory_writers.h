// Who may write a directory, and so change its entries: its owner, and
// every user and group that its mode bits or its access ACL let write it
// (named users and named groups through the ACL's mask included).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct DirectoryWriters {
    uid_t owner = 0;
    bool sticky = false;        // an entry is changed only by its owner and the directory's
    bool others = false;        // anyone may write it
    std::vector<uid_t> users{};   // named users that may write it
    std::vector<gid_t> groups{};  // groups that may write it, its own among them where it may
};

// The writers of a directory by its mode bits alone: one without an
// extended ACL.
DirectoryWriters WritersByMode(const struct stat& directory);

// The writers of a directory with the access ACL whose extended attribute
// (system.posix_acl_access, the kernel's little-endian form) is acl: the
// owning group's, named users' and named groups' write counted only where
// the mask also has it. 0, or EINVAL for bytes that are no such ACL.
int WritersByAcl(const struct stat& directory, const std::string& acl, DirectoryWriters& writers);

// The writers of the directory held by fd (an O_PATH handle) whose status
// is directory: by its access ACL where it has one, by its mode bits on a
// file system without ACLs or for a directory without an extended ACL. 0
// or the errno.
int WritersOf(int fd, const struct stat& directory, DirectoryWriters& writers);
