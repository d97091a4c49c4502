// The POSIX lookup of a completed name as the first one of a run makes it:
// the directory part walked to and held (held_directory.h), the last part
// looked up there with the rights the way allows. Each starts a new run
// (ResetDosMachine), since a run keeps the directory it holds by its
// handle, and these look at the host as it is now.
#pragma once

#include <string>

#include "host/dos_machine.h"
#include "host/dos_status.h"
#include "host/portable/host_listing.h"
#include "host/posix/held_directory.h"
#include "host/posix/owner_identity.h"
#include "host/posix/path_walk.h"
#include "host/posix/posix_paths.h"

// The host path of what the lookup found; lastMayBeMissing as for a create.
inline DosStatus LookUpAsTheProgram(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath,
                                    PosixEntry& entry)
{
    ResetDosMachine();
    const HeldDirectory* held = nullptr;
    std::string lastPart;
    DosStatus status = HoldDirectoryOf(completedName, DosAnswer(DosBadName), held, lastPart);
    if (DosFailed(status))
        return status;
    OwnerRights rights(held->identity);
    if (rights.error != 0)
        return DosAnswer(DosAccessDenied);
    std::string hostName;
    status = LookUpInHeld(*held, lastPart, lastMayBeMissing, hostName, entry);
    if (!DosFailed(status))
        hostPath = PosixJoin(held->hostPath, hostName);
    return status;
}

// The host directory of a completed search pattern, as the search holds it.
inline DosStatus SearchDirectoryAsTheProgram(const std::string& completedPattern, std::string& hostDirectory)
{
    ResetDosMachine();
    HostListingOwner listing;
    DosStatus status = OpenHostListing(completedPattern, listing);
    if (DosFailed(status))
        return status;
    const HeldDirectory* held = nullptr;
    std::string lastPart;
    status = HoldDirectoryOf(completedPattern, DosAnswer(DosPathNotFound), held, lastPart);
    if (!DosFailed(status))
        hostDirectory = held->hostPath;
    return status;
}
