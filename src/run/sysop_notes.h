// The run's words for the operator on standard error: what ended the run or
// what it warns of, the setting or host path at fault, and what to do.
// Standard output is never touched here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_notices.h"
#include "runtime/sysop_words.h"
#include "schedule/schedule_file.h"

// Writes "velktag: " and the filled words as one line; a control byte of a
// value is shown as "?", so nothing the operator set can drive a terminal.
void TellSysop(Say say, const std::vector<std::pair<std::string, std::string>>& fields = {});

// The same line for a run that has no memory to take, with at most one
// field filled in.
void TellSysopWithoutMemory(Say say, std::string_view name = {}, std::string_view value = {});

// The host path a DOS name stands for, each part as the host spells the
// entry found ("/srv/bbs/schedule.bbs" for "/srv/bbs\SCHEDULE.BBS" where
// the host has that), or the name itself when it cannot be completed.
std::string HostPathOf(const std::string& dosName);

// Whether the text holds multi-byte UTF-8 and nothing else above 127.
bool LooksLikeUtf8(const std::string& text);

// A byte-order mark at the start, or settings that look like UTF-8, in
// the file the lines came from (the master when there is one).
void WarnOfEncoding(const std::string& linesPath, const std::vector<std::string>& lines,
                    const NodeSettings& settings, bool master);

// Why the run ended silently: the settings the file lacks, or its LF line
// ends; a bad command line or a control byte as the zone.
void ExplainIncompleteSettings(const std::string& schedulePath, const std::vector<std::string>& lines,
                               const NodeSettings& settings);
void ExplainCommandLine(const std::string& commandText);

// A tag on the name of the file the lines came from: the schedule file,
// or the master copy.
void ExplainTagPresent(const std::string& path, bool master);
void ExplainNameTooLong(const std::string& path, const std::string& name);

// The master copy is the schedule file itself; the schedule file was made
// from the master.
void ExplainMasterIsSchedule(const std::string& schedulePath, const std::string& masterPath);
void ExplainMadeFromMaster(const std::string& schedulePath, const std::string& masterPath);

// A failure report's words: the number, the step and the DOS name it
// concerns, QXPATH and the drive it names, and the number's meaning or the
// words of the cause it was raised for.
void ExplainFailure(int16_t number, Say step, const std::string& dosName, Say meaning = Say::Meaning);

// The handler that words what a host layer tells.
void TellHostNoticeWords(Say notice, const HostNoticeFields& fields);
