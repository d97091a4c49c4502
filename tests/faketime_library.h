// Where faketime's library is, for a run that preloads it itself (under
// strace, or without the faketime program); empty when it is not installed.
#pragma once

#include <glob.h>

#include <string>

inline const std::string& FaketimeLibrary()
{
    static const std::string library = [] {
        glob_t found{};
        std::string path;
        if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
            path = found.gl_pathv[0];
        globfree(&found);
        return path;
    }();
    return library;
}
