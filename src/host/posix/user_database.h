// The groups of a user as the user database gives them: what a run that
// works with a user's rights takes beside the user's id, as OpenSSH's
// temporarily_use_uid does. Read from /etc/passwd and /etc/group; for a
// user those do not hold, the default build asks the C library's name
// service (getpwuid_r, getgrouplist: LDAP, systemd's users), which the
// static build has not got.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The kernel's overflow group ("nogroup"), which owns no file: the group a
// run takes for a user the database does not know, so that no group's
// rights come with it.
constexpr gid_t OverflowGroup = 65534;

struct UserGroups {
    bool known = false;            // the database has the user
    gid_t primary = OverflowGroup;
    std::vector<gid_t> groups;     // every group of the user, primary first; none when unknown
};

// The groups of the user uid.
UserGroups GroupsOfUser(uid_t uid);

// The name and primary group of the user uid in the text of /etc/passwd:
// its first line of that id, as the C library's files service takes it.
bool FindUserInPasswd(const std::string& passwd, uid_t uid, std::string& name, gid_t& primary);

// The groups of a user in the text of /etc/group: primary first, then every
// group whose member list names the user, each once.
std::vector<gid_t> GroupsInGroupFile(const std::string& group, const std::string& name, gid_t primary);

// The home directory of the user uid, as the database gives it; empty
// where it has none. HomeInPasswd: the home in the text of /etc/passwd.
std::string HomeOfUser(uid_t uid);
std::string HomeInPasswd(const std::string& passwd, uid_t uid);
