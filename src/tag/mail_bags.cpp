#include "tag/mail_bags.h"

#include "host/dos_status.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "support/error_numbers.h"

namespace {

std::string MailBagItem(const FileInfoRecord& record)
{
    return std::string(record.fileName + 4, 3);
}

// Whether the search gave an entry. No match, the end of the list and a
// missing directory end the list. Any other failure to open or read the
// directory is raised before anything of the tag is shown: a list cut short
// would be written for good.
bool EntryFound(int16_t result)
{
    if (result == 0)
        return true;
    if (result == DosNoMoreFiles || result == DosFileNotFound || result == DosPathNotFound || result < 0)
        return false;
    // The code is DOS's extended error: a want of handles or of memory
    // says so.
    DosStatus answer = DosAnswer(static_cast<uint16_t>(result));
    answer.cause = answer.error == DosTooManyOpenFiles ? CauseNoHandles
                   : answer.error == DosOutOfMemory    ? CauseNoMemory
                                                       : CauseUntold;
    RaiseError(NumberForOpenRead(answer), WordsFor(answer));
}

}  // namespace

std::string MailBagList(const std::string& directory, FileInfoRecord& record)
{
    std::string pattern = JoinText({directory, "MBAG???.COM", std::string(1, '\0')});
    if (!EntryFound(DirFindFirst(record, pattern, 0)))
        return "";
    std::string list = MailBagItem(record);
    while (EntryFound(DirFindNext(record)))
        AppendText(list, {"|", MailBagItem(record)});
    return list;
}
