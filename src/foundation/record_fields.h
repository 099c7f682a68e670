// Records of text fields, one record a line: the fields are separated by a
// tab, and a tab, a line break or a backslash inside a field is written as
// "\t", "\n", "\\" (a carriage return as "\r"), so any bytes fit in a field
// and a record never spans two lines. What the server keeps on disk between
// two runs is written this way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The fields joined into one record (without its line break).
std::string JoinRecord(const std::vector<std::string>& fields);
// The fields of one record (its line break, if any, cut off first).
std::vector<std::string> SplitRecord(std::string_view record);
