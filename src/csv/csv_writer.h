// Writing CSV that the link-file reader (link_reader.h) reads back as written: the same dialect,
// so a table of names and numbers goes through any tool that reads the link files.
//
// A field is written as it is unless reading it back would change it; then it is quoted ("..."
// with each inner " doubled). It is quoted when it holds a comma, a double quote, a CR or an LF,
// when it starts with the byte-order mark (which the reader skips at the start of a file), and
// when it is empty and the only field of its record (a record of one empty field is an empty
// line, which the reader skips).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace satroute {

// Appends `field` to `out` in its written form. `alone`: it is its record's only field.
void append_csv_field(std::string& out, std::string_view field, bool alone = false);

// Appends the fields as one record, separated by commas, without a record end.
void append_csv_record(std::string& out, std::span<const std::string> fields);
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

// Appends the shortest text that reads back, by the link files' number syntax, as the same
// double: "830.5", "1e+22", "inf", "-inf", "nan".
void append_csv_number(std::string& out, double value);

}  // namespace satroute
