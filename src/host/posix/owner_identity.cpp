// A user's identity, taken while the run works where that user could have
// chosen what it meets.
#include "host/posix/owner_identity.h"

#include <algorithm>
#include <cerrno>

#include "host/posix/posix_calls.h"
#include "host/posix/user_database.h"

namespace {

// Root and the run's own user: they cannot lead the run beyond its rights.
bool Trusted(uid_t user)
{
    return user == 0 || user == SysEffectiveUser();
}

DirectoryIdentity IdentityOfUser(uid_t user)
{
    UserGroups known = GroupsOfUser(user);
    return DirectoryIdentity{Rights::Owner, user, known.primary, known.groups};
}

// Whether the identity is the one in effect (taken by an OwnerRights
// around this one): then nothing is to be taken or given back.
bool InEffect(const DirectoryIdentity& identity, uid_t uid, gid_t gid, std::vector<gid_t> groups)
{
    std::vector<gid_t> wanted = identity.groups;
    std::sort(wanted.begin(), wanted.end());
    std::sort(groups.begin(), groups.end());
    return uid == identity.uid && gid == identity.gid && groups == wanted;
}

}  // namespace

bool RunHasRightsBeyondAUser()
{
    return SysHasFileSystemCapabilities();
}

DirectoryIdentity ChangerOf(const struct stat& directory)
{
    // The sticky bit keeps everyone's names from everyone else; without
    // it, anyone could put a name of theirs in place of the file, and no
    // one identity limits what that reaches.
    bool sticky = directory.st_mode & S_ISVTX;
    if ((directory.st_mode & S_IWOTH) && !sticky)
        return DirectoryIdentity{Rights::Refused};
    bool groupWrites = (directory.st_mode & S_IWGRP) && !sticky;
    if (Trusted(directory.st_uid)) {
        // No member of another group is an owner whose rights could be
        // taken for root's directory.
        return DirectoryIdentity{groupWrites && directory.st_gid != 0 ? Rights::Refused : Rights::Own};
    }
    DirectoryIdentity owner = IdentityOfUser(directory.st_uid);
    // A group the owner is not in has members whose rights the owner's
    // do not hold.
    bool ownersGroup = std::find(owner.groups.begin(), owner.groups.end(), directory.st_gid) != owner.groups.end();
    if (groupWrites && !ownersGroup)
        return DirectoryIdentity{Rights::Refused};
    return owner;
}

void NarrowTo(DirectoryIdentity& identity, const DirectoryIdentity& changer)
{
    if (changer.rights == Rights::Refused || (identity.rights == Rights::Own && changer.rights == Rights::Owner))
        identity = changer;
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
    if (InEffect(identity, savedUid, savedGid, savedGroups))
        return;
    if ((error = SysSetGroups(identity.groups)) != 0)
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
    SysSetGroups(owner.takenIdentity.groups);
    SysSetFileSystemGroup(owner.takenIdentity.gid);
    SysSetFileSystemUser(owner.takenIdentity.uid);
}
