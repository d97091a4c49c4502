// Listing a directory by its descriptor or its path.
#include "host/posix/directory_listing.h"

#include <fcntl.h>

int OpenListingOf(int directoryFd, const std::string& path, OwnedListing& listing)
{
    if (directoryFd < 0)
        return SysOpenDirectory(path, listing.listing);
    OwnedFd fd;
    if (int error = SysOpenAt(directoryFd, ".", O_RDONLY | O_DIRECTORY, 0, fd.fd))
        return error;
    int error = SysOpenDirectoryOf(fd.fd, listing.listing);
    if (error == 0)
        fd.Release();  // the listing has taken it over
    return error;
}
