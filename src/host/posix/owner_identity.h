// Whose rights a run uses on its way to a file: never more than whoever
// can change a directory on that way. A run with rights beyond a user's
// (the superuser, or file-system capabilities) takes, from the first
// directory that another user can change, that user's id and that user's
// own groups (user_database.h): a link or file planted there then reaches
// no further than that user could reach.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

#include "host/posix/directory_writers.h"

enum class Rights : unsigned char {
    Own,       // the run's own: nobody with fewer rights could have chosen the way
    Owner,     // a user's id and that user's own groups
    Refused,   // users whom no one user's rights stand for can change the way
};

struct DirectoryIdentity {
    Rights rights = Rights::Own;
    uid_t uid = 0;              // for Owner
    gid_t gid = 0;              // the user's primary group, or OverflowGroup
    std::vector<gid_t> groups{};  // the user's own groups, primary among them
    bool unknownUser = false;     // for Refused: the user is none the user database knows
};

// Whether the run has rights beyond a user's (file-system capabilities),
// so that its rights narrow on the way. Asked before any rights are taken:
// a taken file-system user has none.
bool RunHasRightsBeyondAUser();

// Whose rights stand for everyone besides root and the run's own user who
// can change the entries of a directory that writers may write: Own for
// nobody else; Owner for the one other user among its owner and the named
// users that may write it, with that user's groups (the members of a group
// that may write it too, where the user is one of them); Refused where
// others may write it without the sticky bit, or two such users, or a
// group that user is not in (other than root's, on a directory of root's
// or the run's own), or a user the database does not know (unknownUser),
// whose groups could not be told. With the sticky bit an entry is changed only by its
// owner and the directory's: only the directory's owner counts, and an
// entry there is its owner's (EntryOwnerIn).
DirectoryIdentity ChangerOf(const DirectoryWriters& writers);

// Whose rights an entry of a directory stands for, beside the
// directory's changer: in a directory with the sticky bit, the entry's
// owner, whom no one else but the directory's owner can overrule; Own for
// root's and the run's own entries, and for any entry elsewhere; Refused
// for a user the database does not know.
DirectoryIdentity EntryOwnerIn(const struct stat& directory, const struct stat& entry);

// The identity the way goes on with after a directory whose changer is
// that: the first user's, once taken; a refusal ends it.
void NarrowTo(DirectoryIdentity& identity, const DirectoryIdentity& changer);

// The user id a symbolic link may belong to for the run to follow it with
// that identity: its own (the user's, where it works as a user), or root.
bool MayFollowLinkOf(const DirectoryIdentity& identity, uid_t linkOwner);

// Takes the identity's file-system user and group and its groups for the
// life of the object, and gives the run's own back after. For Rights::Own,
// or an identity in effect already (an OwnerRights around this one),
// nothing changes. error is 0, or the errno when the identity could not be
// taken (nothing may be done then).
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
