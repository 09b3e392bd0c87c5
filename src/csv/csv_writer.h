// Writing CSV that the link-file reader (csv_reader.h) reads back as written: the same dialect,
// so a table of names and numbers goes through any tool that reads the link files.
//
// A field is written as it is unless reading it back would change it; then it is quoted ("..."
// with each inner " doubled). It is quoted when it holds a comma, a double quote, a CR or an LF,
// when it starts with the byte-order mark (which the reader skips at the start of a file), and
// when it is empty and the only field of its record (a record of one empty field is an empty
// line, which the reader skips).
//
// Names are written in one of two forms:
//   NameForm::kExact, the default: byte for byte, nothing escaped but for the quoting above, so
//     that the CSV reads back as the names. A name that starts with = + - @ is written as it is,
//     and so are terminal escape sequences and bidirectional overrides: a spreadsheet may take
//     such a field for a formula, and a terminal may act on its controls.
//   NameForm::kSafe, for a file to open in a spreadsheet or print to a terminal:
//     - a backslash is doubled (so that no escape is taken for a name's own text), and every
//       character of general category Cc, Cf, Zl or Zp (C0 controls, DEL, the C1 controls,
//       bidirectional overrides and isolates, zero-width characters, the byte-order mark, line
//       and paragraph separators) is written as in the quoted form of quote.h: tab, LF and CR
//       as \t \n \r, the others as \u{hex}; a byte that is not UTF-8 as \x{hex};
//     - then a field that starts with = + - @ gets a ' in front and is quoted, so that no
//       spreadsheet takes it for a formula;
//     - then the field is quoted by the rules above. No raw control is left, so the file prints
//       as text on a terminal (a raw CR would take the cursor back over the line).
//     The form is for showing: it does not read back as the names. Numbers are never touched:
//     a cost of -5 is written -5 (append_csv_number).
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

// How names are written (see above).
enum class NameForm {
    kExact,  // byte for byte
    kSafe,   // safe to open in a spreadsheet or print to a terminal
};

// Appends the name `name` as one field in `form`.
void append_csv_name(std::string& out, std::string_view name, NameForm form);

// Appends the names as one record, each name in `form`, that record written in turn as one field
// (a route in one column). The record starts with the first name's written form, so in kSafe
// form the field starts with no formula character either.
void append_csv_names_field(std::string& out, std::span<const std::string> names, NameForm form);
void append_csv_names_field(std::string& out, std::span<const std::string_view> names,
                            NameForm form);

// Appends the shortest text that reads back, by the link files' number syntax, as the same
// double: "830.5", "1e+22", "inf", "-inf", "nan".
void append_csv_number(std::string& out, double value);

}  // namespace satroute
