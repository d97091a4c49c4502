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
// Walks the directory parts [0, count) of all the parts of a name. A part
// that is missing or no directory ends the walk with the DOS rules'
// refusal where they refuse a part below it (no host entry can be spelt
// so there), otherwise with NoDirectory. allSpelt tells whether each was
// there as spelt.
template <typename Host>
DosStatus WalkDirectories(const Host& host, const std::vector<std::string>& parts, size_t count, DosRules& rules,
                          typename Host::Directory& directory, bool& allSpelt)
{
    allSpelt = true;
    for (size_t i = 0; i < count; ++i) {
        typename Host::Name hostName;
        typename Host::Entry entry;
        DosStatus failure;
        switch (host.FindPart(directory, parts[i], rules, hostName, entry, failure)) {
        case PartFound::Yes:
            if (!host.IsDirectory(entry))
                return DosRefusesFrom(parts, i + 1, rules.length) ? rules.refusal : DosAnswer(DosPathNotFound);
            directory = host.Below(directory, hostName);
            allSpelt = allSpelt && host.SpeltSo(hostName, parts[i]);
            break;
        case PartFound::Missing:
        case PartFound::Ambiguous:
        case PartFound::DirectoryGone:
            return DosRefusesFrom(parts, i + 1, rules.length) ? rules.refusal : host.NoDirectory(i);
        case PartFound::Refused:
            return rules.refusal;
        case PartFound::Failed:
            return failure;
        }
    }
    return DosStatus{};
}
