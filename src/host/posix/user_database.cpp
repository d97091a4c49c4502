// The user database: the C library's name service, or in the static build
// the two files read here.
#include "host/posix/user_database.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"

namespace {

// Calls each(fields) for every line of text that is an entry: not empty,
// no comment, no "+" or "-" line of the old NIS compat form.
template <typename Each>
void EachEntry(const std::string& text, Each each)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-')
            continue;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t colon; (colon = line.find(':', from)) != std::string::npos; from = colon + 1)
            fields.push_back(line.substr(from, colon - from));
        fields.push_back(line.substr(from));
        each(fields);
    }
}

// A user or group id as the files write it: decimal digits only, and never
// the -1 that stands for no id.
bool IdOf(const std::string& field, uint32_t& id)
{
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)
        return false;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), id);
    return error == std::errc() && end == field.data() + field.size() && id != UINT32_MAX;
}

bool NamesMember(const std::string& members, const std::string& name)
{
    size_t from = 0;
    for (;;) {
        size_t comma = std::min(members.find(',', from), members.size());
        if (members.compare(from, comma - from, name) == 0 && comma - from == name.size())
            return true;
        if (comma == members.size())
            return false;
        from = comma + 1;
    }
}

// A whole file of the database: 0 or the errno.
int ReadDatabaseFile(const std::string& path, std::string& text)
{
    OwnedFd fd;
    if (int error = SysOpen(path, O_RDONLY, 0, fd.fd))
        return error;
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        if (int error = SysRead(fd.fd, buffer, sizeof buffer, got))
            return error;
        if (got == 0)
            return 0;
        text.append(buffer, got);
    }
}

}  // namespace

bool FindUserInPasswd(const std::string& passwd, uid_t uid, std::string& name, gid_t& primary)
{
    bool found = false;
    EachEntry(passwd, [&](const std::vector<std::string>& fields) {
        uint32_t user = 0, group = 0;
        if (found || fields.size() < 4 || fields[0].empty() || !IdOf(fields[2], user) || user != uid ||
            !IdOf(fields[3], group))
            return;
        found = true;
        name = fields[0];
        primary = group;
    });
    return found;
}

std::vector<gid_t> GroupsInGroupFile(const std::string& group, const std::string& name, gid_t primary)
{
    std::vector<gid_t> groups{primary};
    EachEntry(group, [&](const std::vector<std::string>& fields) {
        uint32_t id = 0;
        if (fields.size() < 4 || !IdOf(fields[2], id) || !NamesMember(fields[3], name))
            return;
        if (std::find(groups.begin(), groups.end(), id) == groups.end())
            groups.push_back(id);
    });
    return groups;
}

namespace {

// The user as the files give it.
bool FromFiles(uid_t uid, UserGroups& found)
{
    std::string passwd, group, name;
    gid_t primary = OverflowGroup;
    if (ReadDatabaseFile("/etc/passwd", passwd) != 0 || !FindUserInPasswd(passwd, uid, name, primary))
        return false;
    // Without the group file the user still has the primary group.
    ReadDatabaseFile("/etc/group", group);
    found = UserGroups{true, primary, GroupsInGroupFile(group, name, primary)};
    return true;
}

#ifndef VELKTAG_NO_NAME_SERVICE
// The user as the name service gives it.
bool FromNameService(uid_t uid, UserGroups& found)
{
    std::string name, home;
    gid_t primary = OverflowGroup;
    if (SysUserEntry(uid, name, primary, home) != 0)
        return false;
    std::vector<gid_t> groups;
    if (SysGroupList(name, primary, groups) != 0 || groups.empty())
        groups = {primary};
    // The primary group first, as the files give it.
    auto at = std::find(groups.begin(), groups.end(), primary);
    if (at != groups.end())
        std::rotate(groups.begin(), at, at + 1);
    found = UserGroups{true, primary, groups};
    return true;
}
#endif

}  // namespace

UserGroups GroupsOfUser(uid_t uid)
{
    UserGroups found;
    if (FromFiles(uid, found))
        return found;
#ifndef VELKTAG_NO_NAME_SERVICE
    if (FromNameService(uid, found))
        return found;
#endif
    return UserGroups{};
}

std::string HomeInPasswd(const std::string& passwd, uid_t uid)
{
    std::string home;
    bool found = false;
    EachEntry(passwd, [&](const std::vector<std::string>& fields) {
        uint32_t user = 0;
        if (found || fields.size() < 7 || fields[0].empty() || !IdOf(fields[2], user) || user != uid)
            return;
        found = true;
        home = fields[5];
    });
    return home;
}

std::string HomeOfUser(uid_t uid)
{
    std::string passwd;
    if (ReadDatabaseFile("/etc/passwd", passwd) == 0)
        if (std::string home = HomeInPasswd(passwd, uid); !home.empty())
            return home;
#ifndef VELKTAG_NO_NAME_SERVICE
    std::string name, home;
    gid_t primary = OverflowGroup;
    if (SysUserEntry(uid, name, primary, home) == 0)
        return home;
#endif
    return "";
}
