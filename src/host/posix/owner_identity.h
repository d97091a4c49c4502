// Whose rights a run uses in a directory: never more than whoever can
// change that directory. A run with rights the directory's owner lacks
// (the superuser, or file-system capabilities) works there with the
// owner's file-system identity: a link or file planted in it then reaches
// no further than the owner could reach.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

enum class Rights : unsigned char {
    Own,       // the run's own: it has no more than the owner
    Owner,     // the owner's user and the directory's group, no other groups
    Refused,   // others, or a group of a directory the run owns, can write it
};

struct DirectoryIdentity {
    Rights rights = Rights::Own;
    uid_t uid = 0;  // for Owner
    gid_t gid = 0;
};

// The rights to use in the directory that info describes.
DirectoryIdentity IdentityFor(const struct stat& directory);

// The user id a symbolic link may belong to for the run to follow it in a
// directory of that identity: its own (the owner's, where it works as the
// owner). Links of root are followed too.
bool MayFollowLinkOf(const DirectoryIdentity& identity, uid_t linkOwner);

// Takes the identity's file-system user and group, with no supplementary
// groups, for the life of the object, and gives the run's own back after.
// For Rights::Own nothing changes. error is 0, or the errno when the
// identity could not be taken (nothing may be done then).
struct OwnerRights {
    explicit OwnerRights(const DirectoryIdentity& identity);
    ~OwnerRights();
    OwnerRights(const OwnerRights&) = delete;
    OwnerRights& operator=(const OwnerRights&) = delete;

    int error = 0;
    bool taken = false;
    DirectoryIdentity takenIdentity;
    uid_t savedUid = 0;
    gid_t savedGid = 0;
    std::vector<gid_t> savedGroups;
};

// Within an OwnerRights, the run's own file-system identity and groups back
// for the life of the object: for what belongs to the run's own user (its
// state directory), never for the directory worked in.
struct RunsOwnRights {
    explicit RunsOwnRights(const OwnerRights& owner);
    ~RunsOwnRights();
    RunsOwnRights(const RunsOwnRights&) = delete;
    RunsOwnRights& operator=(const RunsOwnRights&) = delete;

    const OwnerRights& owner;
};
