/*
 * Builds the tag in two halves and sets it on a name at one of two fixed columns; ComposeTag
 * starts the head with the same "~VELK " that HasTagMarker looks for, so a tagged name is
 * recognised when it is read again.
 */
#include "tag/tag.h"

#include "runtime/text.h"

const char* const TagPresentRefusal =
    "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS.";
const char* const NameTooLongRefusal = "current tag line is too long, it must be less than 142 characters.";

namespace {

constexpr size_t FirstTagColumn = 61;
constexpr size_t SecondTagColumn = 141;
constexpr size_t NameKeyLength = 5;  // "NAME="

const std::string LeftGuillemet(1, static_cast<char>(174));
const std::string RightGuillemet(1, static_cast<char>(175));

}  // namespace

bool HasTagMarker(const std::string& name)
{
    return name.find("~VELK ") != std::string::npos;
}

void ComposeTag(const TagFields& fields, std::string& tagHead, std::string& tagTail)
{
    tagHead = JoinText({"~VELK Zone ", std::string(1, fields.zone), "/", fields.area, " -"});
    tagTail = JoinText({" .J", fields.julianDate, " .E", fields.dayNumber, " .B", fields.mailBags, " ",
                        LeftGuillemet, fields.city, RightGuillemet});
}

bool PlaceTag(const std::string& name, const std::string& tagHead, const std::string& tagTail,
              std::string& placed)
{
    // The column counts the characters in front of the tag: a name of 20 gets 41 blanks, one of 61
    // gets none, and one of 62 moves on to the second column with 79.
    size_t column;
    if (name.size() <= FirstTagColumn)
        column = FirstTagColumn;
    else if (name.size() <= SecondTagColumn)
        column = SecondTagColumn;
    else
        return false;
    // The NAME= line must stay one that the next run reads back, to find
    // the tag there.
    size_t lineLength = NameKeyLength + column + tagHead.size() + tagTail.size();
    if (lineLength > LongestLine)
        return false;
    // `placed` is assigned here alone, so a refusal leaves it as it was.
    placed = JoinText({name, std::string(column - name.size(), ' '), tagHead, tagTail});
    return true;
}
