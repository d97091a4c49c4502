// The mail-bag list: the MBAG???.COM programs of the BBS directory.
#pragma once

#include <string>

#include "support/dir_search.h"

// The three characters after "MBAG" of every match, joined by "|", in the
// order the directory gives them. The record is the run's own.
std::string MailBagList(const std::string& directory, FileInfoRecord& record);
