#include "run/sysop_notes.h"

#include <cstring>
#include <new>

#include "host/console.h"
#include "host/dos_names.h"
#include "host/dos_process.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string ControlBytesAsQuestionMarks(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '?';
    return text;
}

// The last part of a host path: a file's name in its directory.
std::string HostNameOf(const std::string& hostPath)
{
    return hostPath.substr(hostPath.find_last_of("/\\") + 1);
}

// A host whose drives are its own (Windows) has the commands of its own
// shell.
bool DrivesAreTheHosts()
{
    std::string root = HostDriveRoot(DosCurrentDrive());
    return !root.empty() && root.back() == '\\';
}

// The directory part of a host path, without its last separator.
std::string HostDirectoryOf(const std::string& hostPath)
{
    size_t last = hostPath.find_last_of("/\\");
    if (last == std::string::npos)
        return ".";
    // A root keeps its separator: "/X" gives "/" and "C:\X" gives "C:\", as "C:" alone would mean
    // the drive's current directory. The test for 0 comes first because last - 1 would wrap around
    // there.
    return hostPath.substr(0, last == 0 || hostPath[last - 1] == ':' ? last + 1 : last);
}

// The filters a fix rewrites a file through, on POSIX.
const char* const LineEndsFilter = "sed 's/\\r*$/\\r/'";
const char* const MarkFilter = "tail -c +4";
const char* const Cp437Filter = "iconv -f UTF-8 -t CP437";
// The C locale takes the tag's code page 437 bytes as characters; the CR
// that ended the line is put back.
const char* const UntagFilter = "LC_ALL=C sed 's/ *~VELK .*/\\r/'";

// The fix that rewrites the file through a filter, or on Windows its
// words there; fields name the file, its directory and its name.
std::string RewriteFixOf(const char* filter, Say onWindows, Fields fields)
{
    if (DrivesAreTheHosts())
        return FilledWords(SysopWords(onWindows), fields);
    fields.emplace_back("filter", filter);
    return FilledWords(SysopWords(Say::RewriteFix), fields);
}

// The keys a setting is taken from, with what the file gave for each.
struct KeyValue {
    const char* key;
    // Refers into the NodeSettings given to KeysOf, so the list must not outlive it.
    const std::string& value;
};

std::vector<KeyValue> KeysOf(const NodeSettings& settings)
{
    std::vector<KeyValue> keys;
    for (const SettingKey& setting : SettingKeys)
        keys.push_back({setting.key, settings.*setting.value});
    return keys;
}

// The joint stands before the last key only: three keys with " or " give "NET=, NODE= or CITY=", a
// single key stands alone.
std::string JoinedWithOr(const std::vector<std::string>& keys, const char* joint)
{
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i)
        text += (i == 0 ? "" : i + 1 == keys.size() ? joint : ", ") + keys[i];
    return text;
}

bool StartsWithKey(const std::string& line, const std::string& key)
{
    return UpperText(line.substr(0, key.size())) == key;
}

// A key written with blanks before its "=" ("NAME = A") is no key; the
// hint applies where the line gives a value after it.
bool HasBlankBeforeEquals(const std::vector<std::string>& lines, const std::string& key)
{
    std::string name = key.substr(0, key.size() - 1);
    for (const std::string& line : lines) {
        if (!StartsWithKey(line, name))
            continue;
        size_t after = line.find_first_not_of(" \t", name.size());
        if (after > name.size() && after != std::string::npos && line[after] == '=' && after + 1 < line.size())
            return true;
    }
    return false;
}

bool HasLinuxLineEnds(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (line.find('\n') != std::string::npos)
            return true;
    return false;
}

const std::string ByteOrderMark = "\xEF\xBB\xBF";

// Why a setting has no value: the last line of its key gives none, a
// byte-order mark hides its key at the start of the file, or no line has
// it.
enum class Missing { NoValue, BehindTheMark, Absent };

Missing WhyMissing(const std::vector<std::string>& lines, const std::string& key)
{
    for (const std::string& line : lines)
        if (StartsWithKey(line, key))
            return Missing::NoValue;
    if (!lines.empty() && lines.front().rfind(ByteOrderMark, 0) == 0 &&
        StartsWithKey(TrimText(lines.front().substr(ByteOrderMark.size())), key))
        return Missing::BehindTheMark;
    return Missing::Absent;
}

// The key that the mark hides and that has no value, so that the run
// ends on it: "" for none, and for a file with LF line ends, which is told
// as such.
std::string KeyBehindTheMark(const std::vector<std::string>& lines, const std::vector<KeyValue>& settings)
{
    if (HasLinuxLineEnds(lines))
        return "";
    for (const KeyValue& setting : settings)
        if (setting.value.empty() && WhyMissing(lines, setting.key) == Missing::BehindTheMark)
            return setting.key;
    return "";
}

// The length of the UTF-8 sequence a lead byte starts, 0 for no lead byte.
size_t Utf8Length(unsigned char lead)
{
    // C0 and C1 could only start overlong forms, and lead bytes above F4 would pass the last
    // Unicode code point.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

}  // namespace

// The words help the operator; with no memory left for them they are
// dropped and the run ends as it would without them.
void TellSysop(Say say, const Fields& fields)
{
    try {
        Fields shown;
        for (const auto& [name, value] : fields)
            shown.emplace_back(name, ControlBytesAsQuestionMarks(value));
        ConsoleErrorLine("velktag: " + FilledWords(SysopWords(say), shown));
    } catch (const std::bad_alloc&) {
    }
}

// Made on the stack: a run without memory can make no string.
void TellSysopWithoutMemory(Say say, std::string_view name, std::string_view value)
{
    char line[1024];
    const char prefix[] = "velktag: ";
    size_t length = sizeof prefix - 1;
    std::memcpy(line, prefix, length);
    length += FillWordsInto(line + length, sizeof line - length - 1, WordsAsTheyStand(say), name, value);
    line[length++] = '\n';
    ConsoleErrorBytes(std::string_view(line, length));
}

std::string HostPathOf(const std::string& dosName)
{
    std::string completed;
    if (PrepareName(dosName, false, completed).error != DosOk)
        return dosName;
    return HostSpellingOf(completed);
}

// True only for well-formed text with at least one multi-byte sequence; plain ASCII is the same in
// both encodings and gives false. A "ü" as C3 BC passes, while the single byte 81 of code page 437
// is no lead byte and fails.
bool LooksLikeUtf8(const std::string& text)
{
    bool multiByte = false;
    for (size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            ++at;
            continue;
        }
        size_t length = Utf8Length(byte);
        // A sequence cut off by the end of the text also fails, which keeps the loop below inside
        // the text.
        if (length == 0 || at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        multiByte = true;
        at += length;
    }
    return multiByte;
}

void WarnOfEncoding(const std::string& linesPath, const std::vector<std::string>& lines,
                    const NodeSettings& settings, bool master)
{
    // A mark that hides a setting ends the run, which says so in its place.
    bool marked = !lines.empty() && lines.front().rfind(ByteOrderMark, 0) == 0;
    bool markWarned = marked && KeyBehindTheMark(lines, KeysOf(settings)).empty();
    std::vector<std::string> keys;
    for (const KeyValue& setting : KeysOf(settings))
        if (LooksLikeUtf8(setting.value))
            keys.push_back(setting.key);
    if (!markWarned && keys.empty())
        return;
    // Looked up only for a warning: a clean run makes no call for words.
    std::string file = HostPathOf(linesPath);
    Fields where{{"file", file}, {"dir", HostDirectoryOf(file)}, {"name", HostNameOf(file)}};
    if (markWarned) {
        Fields told = where;
        told.emplace_back("fix", RewriteFixOf(MarkFilter, Say::MarkOnWindows, where));
        TellSysop(Say::ByteOrderMark, told);
    }
    if (keys.empty())
        return;
    where.emplace_back("fix", RewriteFixOf(Cp437Filter, Say::Cp437OnWindows, where));
    // The tagged file holds the tag's code page 437 bytes, which iconv
    // refuses: only an untagged master converts.
    where.emplace_back("keys", JoinedWithOr(keys, " and "));
    TellSysop(master ? Say::LooksLikeUtf8InMaster : Say::LooksLikeUtf8, where);
}

// One line for each cause: a key whose last line has no value, the key
// the mark hides, and the keys no line has.
void ExplainIncompleteSettings(const std::string& schedulePath, const std::vector<std::string>& lines,
                               const NodeSettings& settings)
{
    std::string file = HostPathOf(schedulePath);
    std::string dir = HostDirectoryOf(file);
    std::string name = HostNameOf(file);
    Fields where{{"file", file}, {"dir", dir}, {"name", name}};
    if (HasLinuxLineEnds(lines)) {
        TellSysop(Say::LinuxLineEnds, {{"file", file}, {"fix", RewriteFixOf(LineEndsFilter, Say::LineEndsOnWindows, where)}});
        return;
    }
    std::vector<std::string> absent, blankBefore;
    for (const KeyValue& setting : KeysOf(settings)) {
        if (!setting.value.empty())
            continue;
        switch (WhyMissing(lines, setting.key)) {
        case Missing::NoValue:
            TellSysop(Say::SettingWithoutValue, {{"file", file}, {"key", setting.key}});
            break;
        case Missing::BehindTheMark:
            TellSysop(Say::MarkHidesSetting, {{"file", file},
                                              {"key", setting.key},
                                              {"fix", RewriteFixOf(MarkFilter, Say::MarkOnWindows, where)}});
            break;
        case Missing::Absent:
            absent.push_back(setting.key);
            if (HasBlankBeforeEquals(lines, setting.key))
                blankBefore.push_back(setting.key);
            break;
        }
    }
    if (absent.empty())
        return;
    std::string hint;
    if (!blankBefore.empty())
        hint = " (no blank before the \"=\": " + JoinedWithOr(blankBefore, " and ") + " is written with one)";
    TellSysop(Say::SettingsMissing, {{"file", file}, {"keys", JoinedWithOr(absent, " or ")}, {"hint", hint}});
}

void ExplainCommandLine(const std::string& commandText)
{
    // The caller has already refused the text, so one of this length that starts with "/Z" can
    // only have failed on a control byte; a tab is told as byte 9.
    if (commandText.size() >= 3 && commandText.compare(0, 2, "/Z") == 0) {
        TellSysop(Say::ControlZone, {{"byte", std::to_string(static_cast<unsigned char>(commandText[2]))}});
        return;
    }
    // Fetched anew because commandText is in capitals and cut at a CR or NUL; the operator sees
    // what was given.
    std::string given = DosCommandTail();
    TellSysop(Say::NoZone, {{"command", given.empty() ? "" : " (it reads \"" + given + "\")"}});
}

void ExplainTagPresent(const std::string& path, bool master)
{
    std::string file = HostPathOf(path);
    Fields where{{"file", file}, {"dir", HostDirectoryOf(file)}, {"name", HostNameOf(file)}};
    if (master) {
        TellSysop(Say::TagPresentInMaster, {{"file", file}, {"fix", RewriteFixOf(UntagFilter, Say::UntagOnWindows, where)}});
        return;
    }
    // The untagged master made from the tagged file, never over one there.
    Say fix = DrivesAreTheHosts() ? Say::MasterFromTaggedOnWindows : Say::MasterFromTaggedFix;
    TellSysop(Say::TagPresent, {{"file", file}, {"fix", FilledWords(SysopWords(fix), where)}});
}

void ExplainNameTooLong(const std::string& path, const std::string& name)
{
    TellSysop(Say::NameTooLong, {{"file", HostPathOf(path)}, {"length", std::to_string(name.size())}});
}

void ExplainMasterIsSchedule(const std::string& schedulePath, const std::string& masterPath)
{
    TellSysop(Say::MasterIsSchedule, {{"file", HostPathOf(schedulePath)}, {"master", HostPathOf(masterPath)}});
}

void ExplainMadeFromMaster(const std::string& schedulePath, const std::string& masterPath)
{
    TellSysop(Say::MadeFromMaster, {{"file", HostPathOf(schedulePath)}, {"master", HostPathOf(masterPath)}});
}

void ExplainFailure(int16_t number, Say step, const std::string& dosName, Say meaning)
try {
    std::string qxpath = DosEnvironment("QXPATH");
    std::string settings = " (QXPATH=" + qxpath;
    std::string hint;
    if (qxpath.size() >= 2 && qxpath[1] == ':') {
        std::string drive = std::string("QXDRIVE_") + UpperText(qxpath.substr(0, 1));
        std::string root = DosEnvironment(drive);
        if (!root.empty())
            settings += ", " + drive + "=" + root;
        // A DOS path on the host's own root is most often meant for a
        // DOS drive that QXDRIVE_C was to map.
        if (root.empty() && HostDriveRoot(qxpath[0]) == "/" && (number == 53 || number == 76))
            hint = SysopWords(Say::DriveIsHostRoot);
    }
    std::string master = DosEnvironment("VELKTAG_MASTER");
    if (!master.empty())
        settings += ", VELKTAG_MASTER=" + master;
    settings += ")";
    // A master that is not there is the master to put there.
    if (step == Say::ReadingMaster && number == 53 && meaning == Say::Meaning)
        meaning = Say::MasterMeaning;
    std::string path = ControlBytesAsQuestionMarks(HostPathOf(dosName));
    std::string where = FilledWords(SysopWords(step), {{"path", path}});
    Fields fields{{"file", path}, {"dir", HostDirectoryOf(path)}, {"name", HostNameOf(path)}};
    // The master, looked up only for the words that name it.
    if (meaning == Say::NotLikeModel || meaning == Say::NotLikeModelAsUser)
        fields.emplace_back("master", ControlBytesAsQuestionMarks(HostPathOf(qxpath + "\\" + master)));
    std::string what = FilledWords(SysopWords(meaning, number), fields);
    TellSysop(Say::Failure, {{"number", std::to_string(number)},
                             {"message", ErrorMessage(number)},
                             {"step", where},
                             {"settings", settings},
                             {"meaning", what},
                             {"hint", hint}});
} catch (const std::bad_alloc&) {
}

void TellHostNoticeWords(Say notice, const HostNoticeFields& fields)
{
    TellSysop(notice, {{"path", fields.path}, {"journal", fields.journal}, {"cause", fields.cause}});
}
