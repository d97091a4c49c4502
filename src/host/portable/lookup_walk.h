// The walk of a lookup through the directory parts of a completed name,
// the same on every host: each part is found as the host finds it (its own
// spelling first, then the rules of lookup_rules.h); a part that is no
// directory, missing, unmatched or gone ends the walk.
#pragma once

#include <string>
#include <vector>

#include "host/portable/lookup_rules.h"

// What a host gives the walk, as members of Host:
//   Directory, Name, Entry     where a part is looked for, a host name, what is found
//   FindPart(directory, part, rules, name, entry, failure) -> PartFound
//   IsDirectory(entry), Below(directory, name) -> Directory, SpeltSo(name, part)
//   NoDirectory(i): the answer for directory part i missing, unmatched or gone
// Walks parts [0, count); tail is what the parts after all of parts add to
// the completed DOS name. allSpelt tells whether each was there as spelt.
template <typename Host>
DosStatus WalkDirectories(const Host& host, const std::vector<std::string>& parts, size_t count, size_t tail,
                          DosRules& rules, typename Host::Directory& directory, bool& allSpelt)
{
    allSpelt = true;
    for (size_t i = 0; i < count; ++i) {
        rules.below = DosLengthOfParts(parts, i + 1, parts.size()) + tail;
        typename Host::Name hostName;
        typename Host::Entry entry;
        DosStatus failure;
        switch (host.FindPart(directory, parts[i], rules, hostName, entry, failure)) {
        case PartFound::Yes:
            if (!host.IsDirectory(entry))
                return DosAnswer(DosPathNotFound);
            directory = host.Below(directory, hostName);
            allSpelt = allSpelt && host.SpeltSo(hostName, parts[i]);
            break;
        case PartFound::Missing:
        case PartFound::Ambiguous:
        case PartFound::DirectoryGone:
            return host.NoDirectory(i);
        case PartFound::Refused:
            return rules.refusal;
        case PartFound::Failed:
            return failure;
        }
    }
    return DosStatus{};
}
