#include "tag/mail_bags.h"

#include "runtime/text.h"

static std::string MailBagItem(const FileInfoRecord& record)
{
    return std::string(record.fileName + 4, 3);
}

std::string MailBagList(const std::string& directory, FileInfoRecord& record)
{
    std::string pattern = JoinText({directory, "MBAG???.COM", std::string(1, '\0')});
    if (DirFindFirst(record, pattern, 0) != 0)
        return "";
    std::string list = MailBagItem(record);
    while (DirFindNext(record) == 0)
        AppendText(list, {"|", MailBagItem(record)});
    return list;
}
