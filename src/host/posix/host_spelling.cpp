// The host path of a completed name as the operator's commands must name
// it: the entries the lookup finds, spelt as the host has them.
#include "host/dos_names.h"

#include "host/posix/held_directory.h"
#include "host/posix/posix_paths.h"

namespace {

// The parts as given below the drive root, for a directory that is not
// walked again: a refusal on its way has been told once already.
std::string AsGiven(const NameParts& name)
{
    std::string path = name.root;
    for (const std::string& part : name.parts)
        path = PosixJoin(path, part);
    return path;
}

}  // namespace

std::string HostSpellingOf(const std::string& completedName)
{
    NameParts name;
    if (DosFailed(PartsOfCompletedName(completedName, name)))
        return completedName;
    return HeldDirectoryRefused(completedName) ? AsGiven(name) : PosixSpellingOf(name);
}
