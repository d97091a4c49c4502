// The mail-bag list: the MBAG???.COM programs of the BBS directory.
#pragma once

#include <string>

#include "support/dir_search.h"

// The three characters after "MBAG" of every match, joined by "|", in the
// order the directory gives them. The record is the run's own. No match and
// a missing directory give an empty list; a directory that cannot be opened
// raises the number of an open for reading (75 when it cannot be listed),
// one that cannot be read on 75.
std::string MailBagList(const std::string& directory, FileInfoRecord& record);
