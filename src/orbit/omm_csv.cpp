// The CSV form of the orbit mean-elements message, as public catalogues publish it: a header
// row, then one element set a row; columns are found by name.
//
// The project's CSV reader lives in a layer above this one and reads the link files' dialect;
// these files are small and plain (RFC 4180 quoting at most), so they are split here.
#include <array>
#include <string>

#include "orbit/number_text.h"
#include "orbit/text_file.h"
#include "satroute/orbit.h"

namespace satroute {

namespace {

// Turns CSV text into element sets in two passes: split_records cuts the whole text into records
// of raw fields, then parse_omm_csv finds the wanted columns in the first record and fills one
// ElementSet from each later one. The positions found in the header serve all rows, so a row must
// have as many fields as the header. The first fault ends the work, and sets already built are not
// returned. Failures about a row give the line its record starts on, which differs from the row
// number once quoted fields span lines.
struct Record {
    std::vector<std::string> fields;
    std::size_t line = 0;  // the line the record starts on
};

OrbitFailure bad(std::string_view file, std::size_t line, const std::string& message) {
    OrbitFailure failure;
    failure.kind = OrbitFailure::Kind::BadElementSet;
    failure.file = std::string(file);
    failure.line = line;
    failure.message = message;
    return failure;
}

// Splits the text into records of fields; quotes as RFC 4180 has them.
std::variant<std::vector<Record>, OrbitFailure> split_records(std::string_view text,
                                                              std::string_view file) {
    // A UTF-8 byte order mark left in place would become part of the first header name, which
    // would then match no column.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Record> records;
    Record record;
    std::string field;
    std::size_t line = 1;
    record.line = 1;
    // quoted means the scan is inside quotes; field_was_quoted means the current field had them,
    // so just a comma or a line end may follow; any means the record has seen something other than
    // its line end.
    bool quoted = false, field_was_quoted = false, any = false;
    const auto end_record = [&] {
        record.fields.push_back(std::move(field));
        // A moved-from string has unspecified content, so clear() is needed before the next field
        // is built in it.
        field.clear();
        // A lone empty field with any unset is an empty line and is dropped. A line holding just
        // "" has set any and stays a record with one empty field.
        const bool blank = record.fields.size() == 1 && record.fields[0].empty() && !any;
        if (!blank) records.push_back(std::move(record));
        record = Record{};
        record.line = line;
        field_was_quoted = false;
        any = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Inside quotes a doubled quote stands for one: "a ""b""" yields a "b". Skipping
                // the second one keeps it from closing the field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // A line end inside quotes belongs to the field but still moves the line counter.
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"') {
            // Blanks count as text: in a, "b" the second field already holds a space when the
            // quote arrives, so it is refused.
            if (!field.empty() || field_was_quoted)
                return bad(file, line, "a quote inside an unquoted field");
            quoted = field_was_quoted = any = true;
        } else if (c == ',') {
            record.fields.push_back(std::move(field));
            field.clear();
            field_was_quoted = false;
            any = true;
        } else if (c == '\n' || c == '\r') {
            // CR LF is taken as one line end; a lone CR or LF ends the record as well.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // Must come before end_record, which stamps the counter on the record that follows.
            ++line;
            end_record();
        } else {
            if (field_was_quoted) return bad(file, line, "text after the closing quote of a field");
            field += c;
            any = true;
        }
    }
    if (quoted)
        return bad(file, record.line, "a quoted field is not closed before the end of the file");
    // Keeps a last row that has no line end; after a final line end nothing is pending and no
    // empty record is added.
    if (any || !field.empty()) end_record();
    return records;
}

// These values index both kColumnNames and the position table in parse_omm_csv, so the order must
// match kColumnNames. kName stands first because the test for required columns starts at kEpoch,
// and kColumnCount must stay last to give the size.
enum Column : std::size_t {
    kName,
    kEpoch,
    kMeanMotion,
    kEccentricity,
    kInclination,
    kRaan,
    kArgPerigee,
    kMeanAnomaly,
    kCatalog,
    kBstar,
    kMeanMotionDot,
    kMeanMotionDdot,
    kColumnCount
};

constexpr std::array<const char*, kColumnCount> kColumnNames = {
    "OBJECT_NAME",  "EPOCH",          "MEAN_MOTION",       "ECCENTRICITY",
    "INCLINATION",  "RA_OF_ASC_NODE", "ARG_OF_PERICENTER", "MEAN_ANOMALY",
    "NORAD_CAT_ID", "BSTAR",          "MEAN_MOTION_DOT",   "MEAN_MOTION_DDOT"};

}  // namespace

ElementSetsOrFailure parse_omm_csv(std::string_view text, std::string_view file) {
    auto split = split_records(text, file);
    if (auto* failure = std::get_if<OrbitFailure>(&split)) return *failure;
    const std::vector<Record>& records = std::get<std::vector<Record>>(split);
    if (records.empty())
        return bad(file, 0, "the file is empty: expected a header row naming the columns");

    constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    std::array<std::size_t, kColumnCount> at{};
    at.fill(kAbsent);
    const Record& header = records.front();
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        // Columns may come in any order, and header names not in kColumnNames are passed over.
        const std::string_view name = trim_blanks(header.fields[i]);
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (name != kColumnNames[c]) continue;
            if (at[c] != kAbsent)
                return bad(file, header.line,
                           std::string("the header names the column ") + kColumnNames[c] +
                               " twice (columns " + std::to_string(at[c] + 1) + " and " +
                               std::to_string(i + 1) + ")");
            at[c] = i;
        }
    }
    // Every column but the name is needed to propagate.
    for (std::size_t c = kEpoch; c < kColumnCount; ++c)
        if (at[c] == kAbsent)
            return bad(file, header.line,
                       std::string("the header has no column ") + kColumnNames[c] +
                           " (an OMM CSV header names OBJECT_NAME, EPOCH, MEAN_MOTION, "
                           "ECCENTRICITY, INCLINATION, RA_OF_ASC_NODE, ARG_OF_PERICENTER, "
                           "MEAN_ANOMALY, NORAD_CAT_ID, BSTAR, MEAN_MOTION_DOT, "
                           "MEAN_MOTION_DDOT)");

    std::vector<ElementSet> sets;
    // records is not empty here, so the subtraction cannot wrap. A file with just a header gives
    // an empty list, not a failure.
    sets.reserve(records.size() - 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        if (record.fields.size() != header.fields.size())
            return bad(file, record.line,
                       "the row has " + std::to_string(record.fields.size()) +
                           " fields but the header has " + std::to_string(header.fields.size()));
        // Valid because the row is as long as the header and the required columns were found; the
        // name column may be absent, so it is tested before cell(kName) is called.
        const auto cell = [&](Column c) -> std::string_view { return record.fields[at[c]]; };
        const auto field_failure = [&](Column c, const std::string& why) {
            return bad(file, record.line,
                       std::string("column ") + kColumnNames[c] + ": '" + std::string(cell(c)) +
                           "' " + why);
        };
        ElementSet set;
        if (at[kName] != kAbsent) set.name = std::string(trim_blanks(cell(kName)));
        std::uint64_t catalog = 0;
        // The bound is tested before narrowing: 4294967296 would become 0 in 32 bits.
        if (!parse_count(cell(kCatalog), catalog) || catalog > 0xFFFFFFFFu)
            return field_failure(kCatalog, "is not a catalog number");
        set.catalog_number = static_cast<std::uint32_t>(catalog);
        auto epoch = parse_instant(trim_blanks(cell(kEpoch)));
        // parse_instant knows neither file nor line, so its message is wrapped in a failure that
        // has both.
        if (auto* failure = std::get_if<OrbitFailure>(&epoch))
            return bad(file, record.line, "column EPOCH: " + failure->message);
        set.epoch = std::get<Instant>(epoch);
        // The pointers lead into set, so the numbers are stored in place; set may be moved only
        // after the loop over them.
        const std::pair<Column, double*> numbers[] = {
            {kMeanMotion, &set.mean_motion_rev_per_day},
            {kEccentricity, &set.eccentricity},
            {kInclination, &set.inclination_deg},
            {kRaan, &set.raan_deg},
            {kArgPerigee, &set.arg_perigee_deg},
            {kMeanAnomaly, &set.mean_anomaly_deg},
            {kBstar, &set.bstar},
            {kMeanMotionDot, &set.mean_motion_dot},
            {kMeanMotionDdot, &set.mean_motion_ddot},
        };
        for (const auto& [column, target] : numbers)
            if (!parse_decimal(cell(column), *target))
                return field_failure(column, "is not a number");
        if (!(set.mean_motion_rev_per_day > 0.0))
            return field_failure(kMeanMotion, "rev/day is not positive");
        // At 1 and above the orbit is no longer a closed ellipse.
        if (!(set.eccentricity >= 0.0 && set.eccentricity < 1.0))
            return field_failure(kEccentricity, "is not in [0, 1)");
        if (!(set.inclination_deg >= 0.0 && set.inclination_deg <= 180.0))
            return field_failure(kInclination, "degrees is not in [0, 180]");
        sets.push_back(std::move(set));
    }
    return sets;
}

ElementSetsOrFailure read_omm_csv_file(const std::filesystem::path& path) {
    auto text = read_text_file(path);
    if (auto* failure = std::get_if<OrbitFailure>(&text)) return *failure;
    return parse_omm_csv(std::get<std::string>(text), path.string());
}

}  // namespace satroute
