// The owner's file-system identity, taken while the run works in the
// owner's directory.
#include "host/posix/owner_identity.h"

#include <cerrno>

#include "host/posix/posix_calls.h"

DirectoryIdentity IdentityFor(const struct stat& directory)
{
    if (!SysHasFileSystemCapabilities())
        return DirectoryIdentity{};
    // The sticky bit keeps everyone's names from everyone else; without
    // it, anyone could put a name of theirs in place of the file, and no
    // one identity limits what that reaches.
    bool sticky = directory.st_mode & S_ISVTX;
    if ((directory.st_mode & S_IWOTH) && !sticky)
        return DirectoryIdentity{Rights::Refused};
    if (directory.st_uid == SysEffectiveUser()) {
        // The run's own directory, which members of another group may
        // change: none of them is an owner whose rights could be taken.
        bool groupWrites = (directory.st_mode & S_IWGRP) && directory.st_gid != 0;
        return DirectoryIdentity{groupWrites && !sticky ? Rights::Refused : Rights::Own};
    }
    return DirectoryIdentity{Rights::Owner, directory.st_uid, directory.st_gid};
}

bool MayFollowLinkOf(const DirectoryIdentity& identity, uid_t linkOwner)
{
    uid_t self = identity.rights == Rights::Owner ? identity.uid : SysEffectiveUser();
    return linkOwner == self || linkOwner == 0;
}

OwnerRights::OwnerRights(const DirectoryIdentity& identity)
{
    if (identity.rights == Rights::Refused) {
        error = EACCES;
        return;
    }
    if (identity.rights != Rights::Owner)
        return;
    savedUid = SysFileSystemUser();
    savedGid = SysFileSystemGroup();
    if ((error = SysGetGroups(savedGroups)) != 0)
        return;
    if ((error = SysSetGroups({})) != 0)
        return;
    taken = true;
    takenIdentity = identity;
    if ((error = SysSetFileSystemGroup(identity.gid)) == 0)
        error = SysSetFileSystemUser(identity.uid);
}

OwnerRights::~OwnerRights()
{
    if (!taken)
        return;
    SysSetFileSystemUser(savedUid);
    SysSetFileSystemGroup(savedGid);
    SysSetGroups(savedGroups);
}

RunsOwnRights::RunsOwnRights(const OwnerRights& owner) : owner(owner)
{
    if (!owner.taken)
        return;
    SysSetGroups(owner.savedGroups);
    SysSetFileSystemGroup(owner.savedGid);
    SysSetFileSystemUser(owner.savedUid);
}

RunsOwnRights::~RunsOwnRights()
{
    if (!owner.taken)
        return;
    SysSetGroups({});
    SysSetFileSystemGroup(owner.takenIdentity.gid);
    SysSetFileSystemUser(owner.takenIdentity.uid);
}
