// The network tag: the marker test, its two halves and its place on the name.
#pragma once

#include <string>

extern const char* const TagPresentRefusal;
extern const char* const NameTooLongRefusal;

// Whether the name already carries "~VELK " anywhere.
bool HasTagMarker(const std::string& name);

struct TagFields {
    char zone;
    std::string area;
    std::string julianDate;
    std::string dayNumber;
    std::string mailBags;
    std::string city;
};

void ComposeTag(const TagFields& fields, std::string& tagHead, std::string& tagTail);

// The name padded to the tag column, then the tag. False when the name is
// too long to take one (142 characters or more), or when its NAME= line
// would be longer than a line can be read back (32,766 bytes).
bool PlaceTag(const std::string& name, const std::string& tagHead, const std::string& tagTail,
              std::string& placed);
