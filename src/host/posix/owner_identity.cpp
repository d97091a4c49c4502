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

// A user the database does not know (an account removed, its files left)
// has no groups to take: any group the run took could own files of others.
DirectoryIdentity IdentityOfUser(uid_t user)
{
    UserGroups known = GroupsOfUser(user);
    if (!known.known)
        return DirectoryIdentity{Rights::Refused, user, OverflowGroup, {}, true};
    return DirectoryIdentity{Rights::Owner, user, known.primary, known.groups};
}

// The users besides root and the run's own who may change the entries
// of a directory: its owner, and without the sticky bit the named users
// that may write it, each once.
std::vector<uid_t> UsersBesidesTrusted(const DirectoryWriters& writers)
{
    std::vector<uid_t> users{writers.owner};
    if (!writers.sticky)
        users.insert(users.end(), writers.users.begin(), writers.users.end());
    std::erase_if(users, Trusted);
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return users;
}

// Whether the members of a group that may write a directory have no
// rights beyond the changer's: the changer is in it, or it is root's group
// on a directory of root's (or the run's own), whose members are trusted.
bool GroupStandsFor(const DirectoryIdentity& changer, gid_t group, bool trustedOwner)
{
    return (group == 0 && trustedOwner) ||
           std::find(changer.groups.begin(), changer.groups.end(), group) != changer.groups.end();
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

DirectoryIdentity ChangerOf(const DirectoryWriters& writers)
{
    // The sticky bit keeps everyone's names from everyone else but the
    // directory's owner; without it, anyone who may write it could put a
    // name of theirs in place of the file.
    if (writers.others && !writers.sticky)
        return DirectoryIdentity{Rights::Refused};
    std::vector<uid_t> users = UsersBesidesTrusted(writers);
    // No one user's rights stand for two users'.
    if (users.size() > 1)
        return DirectoryIdentity{Rights::Refused};
    DirectoryIdentity changer = users.empty() ? DirectoryIdentity{} : IdentityOfUser(users.front());
    if (changer.rights == Rights::Refused)
        return changer;
    for (gid_t group : writers.sticky ? std::vector<gid_t>{} : writers.groups) {
        if (!GroupStandsFor(changer, group, Trusted(writers.owner)))
            return DirectoryIdentity{Rights::Refused};
    }
    return changer;
}

DirectoryIdentity EntryOwnerIn(const struct stat& directory, const struct stat& entry)
{
    if (!(directory.st_mode & S_ISVTX) || Trusted(entry.st_uid))
        return DirectoryIdentity{};
    return IdentityOfUser(entry.st_uid);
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
