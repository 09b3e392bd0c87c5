// Two-line element sets in the classic column layout, with or without a name line before each.
#include <cmath>
#include <optional>
#include <string>

#include "orbit/civil_time.h"
#include "orbit/number_text.h"
#include "orbit/text_file.h"
#include "satroute/orbit.h"

namespace satroute {

namespace {

// A non-blank input line as a view into the caller's text, which must outlive the parsing. Numbers
// start at 1 and count blank lines too, so a message points at the line an editor shows.
struct Line {
    std::string_view text;  // without its line end
    std::size_t number = 0;
};

// Works in two stages: parse() cuts the text into numbered lines and groups them, then
// element_set() checks each pair and converts its columns. Trouble in the text comes back as an
// OrbitFailure, and the first one ends the parse. The object holds just the file name for those
// failures, as a view that must stay valid while parsing.
class TleParser {
  public:
    explicit TleParser(std::string_view file) : file_(file) {}

    // Copies the file name, since the failure outlives the view held in file_.
    [[nodiscard]] OrbitFailure fail(std::size_t line, const std::string& message) const {
        OrbitFailure failure;
        failure.kind = OrbitFailure::Kind::BadElementSet;
        failure.file = std::string(file_);
        failure.line = line;
        failure.message = message;
        return failure;
    }

    // The field at 1-based columns [first, last] of a data line, for the messages too.
    struct Field {
        std::string_view text;
        std::string where;  // "line 1 columns 19-32 (epoch year and day)"
    };
    // Both columns are included, so 19 to 20 becomes substr(18, 2). substr throws when the start
    // lies past the end, so check_line must have accepted the line first. Blanks inside the
    // columns are kept.
    static Field field(const Line& line, char which, std::size_t first, std::size_t last,
                       const char* name) {
        Field f;
        f.text = line.text.substr(first - 1, last - first + 1);
        f.where = std::string("line ") + which + " columns " + std::to_string(first) + "-" +
                  std::to_string(last) + " (" + name + ")";
        return f;
    }

    // The field is converted untrimmed, and a failure quotes it as it stands in the line, blanks
    // included.
    std::variant<double, OrbitFailure> decimal(const Line& line, const Field& f) const {
        double value = 0.0;
        if (!parse_decimal(f.text, value))
            return fail(line.number, f.where + ": '" + std::string(f.text) + "' is not a number");
        return value;
    }

    // Digits with the decimal point assumed before them (the eccentricity).
    std::variant<double, OrbitFailure> fraction_digits(const Line& line, const Field& f) const {
        // Blanks around the digits are dropped, but a blank between them fails in the loop.
        const std::string_view digits = trim_blanks(f.text);
        // The first digit is worth a tenth and each next one a tenth of the one before: "0006703"
        // gives 6e-4 + 7e-5 + 3e-7 = 0.0006703.
        double value = 0.0, scale = 0.1;
        bool any = false;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return fail(line.number, f.where + ": '" + std::string(f.text) +
                                             "' is not digits (the decimal point is assumed)");
            value += (c - '0') * scale;
            scale /= 10.0;
            any = true;
        }
        // Without this test a blank field would pass as zero.
        if (!any) return fail(line.number, f.where + ": the field is blank");
        return value;
    }

    // "-11606-4" is -0.11606e-4: a sign, digits with the decimal point assumed before them, and
    // a signed one-digit exponent.
    std::variant<double, OrbitFailure> exponent_form(const Line& line, const Field& f) const {
        std::string_view text = trim_blanks(f.text);
        const auto bad = [&] {
            return fail(line.number, f.where + ": '" + std::string(f.text) +
                                         "' is not in the form [-]DDDDD-E (e.g. -11606-4)");
        };
        if (text.empty()) return bad();
        // The leading sign is optional. It has to come off before the search below, which would
        // otherwise find it instead of the exponent's sign.
        double sign = 1.0;
        if (text.front() == '-' || text.front() == '+') {
            sign = text.front() == '-' ? -1.0 : 1.0;
            text.remove_prefix(1);
        }
        const std::size_t exponent_at = text.find_first_of("+-");
        // "11606-4" has its exponent sign at index 5 and a size of 7, so 5 + 2 matches. A missing
        // exponent sign, no digits before it, or anything but one character after it is refused.
        if (exponent_at == std::string_view::npos || exponent_at == 0 ||
            exponent_at + 2 != text.size())
            return bad();
        double mantissa = 0.0, scale = 0.1;
        for (const char c : text.substr(0, exponent_at)) {
            if (c < '0' || c > '9') return bad();
            mantissa += (c - '0') * scale;
            scale /= 10.0;
        }
        const char e = text[exponent_at + 1];
        if (e < '0' || e > '9') return bad();
        const int exponent = (text[exponent_at] == '-' ? -1 : 1) * (e - '0');
        // For "-11606-4" this is -1 * 0.11606 * 10^-4 = -0.000011606.
        return sign * mantissa * std::pow(10.0, exponent);
    }

    // Returns nullopt for an acceptable line. element_set() runs this before it cuts out fields,
    // because this is what guarantees the 69 columns they are taken from. The leading digit is not
    // tested here: parse() has done that.
    std::optional<OrbitFailure> check_line(const Line& line, char which) const {
        const std::string_view text = line.text;
        const std::string lead = std::string("line ") + which + " of an element set";
        if (text.size() < 69)
            return fail(line.number, lead + " has " + std::to_string(text.size()) +
                                         " columns, not 69 (is it cut short?)");
        // Trailing blanks after column 69 are accepted; other text there is refused.
        if (trim_blanks(text.substr(69)).size() != 0)
            return fail(line.number, lead + " runs past column 69: '" +
                                         std::string(trim_blanks(text.substr(69))) + "'");
        // Columns 1 to 68 are summed: a digit counts its value, a minus sign counts 1, and
        // letters, blanks, points and plus signs count nothing. A sum of 147 needs a 7 in column
        // 69.
        int sum = 0;
        for (std::size_t i = 0; i < 68; ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9')
                sum += c - '0';
            else if (c == '-')
                sum += 1;
        }
        const char given = text[68];
        if (given < '0' || given > '9')
            return fail(line.number, lead + ": column 69 (checksum) is '" + std::string(1, given) +
                                         "', not a digit");
        if (given - '0' != sum % 10)
            return fail(line.number, lead + ": checksum in column 69 is " + std::string(1, given) +
                                         " but the line's digits give " + std::to_string(sum % 10) +
                                         " (the line is damaged or was edited)");
        return std::nullopt;
    }

    // Catalog numbers: five digits, or the alpha-5 form (a letter for the ten-thousands, I and O
    // left out: A0000 is 100000).
    std::variant<std::uint32_t, OrbitFailure> catalog(const Line& line, const Field& f) const {
        std::string_view text = f.text;
        std::uint32_t high = 0;
        const char first = text.empty() ? ' ' : text.front();
        if (first >= 'A' && first <= 'Z' && first != 'I' && first != 'O') {
            high = static_cast<std::uint32_t>(first - 'A') + 10;
            if (first > 'I') --high;
            if (first > 'O') --high;
            text.remove_prefix(1);
        }
        std::uint64_t low = 0;
        if (!parse_count(text, low))
            return fail(line.number,
                        f.where + ": '" + std::string(f.text) + "' is not a catalog number");
        // "B1234" gives 11 * 10000 + 1234 = 111234. Without a letter, high is 0 and the whole
        // field is the number.
        return static_cast<std::uint32_t>(high * 10000 + low);
    }

    // Builds one set from its two data lines. The order matters: both lines are checked before a
    // column is read, and the catalog numbers are compared before the orbit is converted, so
    // mixed-up lines are reported as such and not through some later field.
    std::variant<ElementSet, OrbitFailure> element_set(std::string_view name, const Line& one,
                                                       const Line& two) const {
        if (auto bad = check_line(one, '1')) return *bad;
        if (auto bad = check_line(two, '2')) return *bad;
        ElementSet set;
        set.name = std::string(trim_blanks(name));
        // A name line may carry a 0 as its line number: "0 SAT A" becomes "SAT A". The blank after
        // the 0 is required, so "0SAT" stays whole.
        if (set.name.size() >= 2 && set.name[0] == '0' && set.name[1] == ' ')
            set.name = std::string(trim_blanks(std::string_view(set.name).substr(2)));

        auto number_one = catalog(one, field(one, '1', 3, 7, "catalog number"));
        if (auto* bad = std::get_if<OrbitFailure>(&number_one)) return *bad;
        auto number_two = catalog(two, field(two, '2', 3, 7, "catalog number"));
        if (auto* bad = std::get_if<OrbitFailure>(&number_two)) return *bad;
        if (std::get<std::uint32_t>(number_one) != std::get<std::uint32_t>(number_two))
            return fail(two.number, "line 2 columns 3-7 (catalog number): " +
                                        std::to_string(std::get<std::uint32_t>(number_two)) +
                                        " is not line 1's " +
                                        std::to_string(std::get<std::uint32_t>(number_one)) +
                                        " (lines of two element sets mixed up?)");
        set.catalog_number = std::get<std::uint32_t>(number_one);

        const Field year_field = field(one, '1', 19, 20, "epoch year");
        std::uint64_t year2 = 0;
        // The second test refuses a year with a blank first column, such as " 7", whatever
        // parse_count makes of it.
        if (!parse_count(year_field.text, year2) || year_field.text[0] == ' ')
            return fail(one.number, year_field.where + ": '" + std::string(year_field.text) +
                                        "' is not two digits");
        // Two-digit years: 57-99 are 1957-1999, 00-56 are 2000-2056.
        const auto year = static_cast<std::int64_t>(year2 < 57 ? 2000 + year2 : 1900 + year2);
        const Field day_field = field(one, '1', 21, 32, "epoch day of year");
        auto day = decimal(one, day_field);
        if (auto* bad = std::get_if<OrbitFailure>(&day)) return *bad;
        const double day_of_year = std::get<double>(day);
        const double year_days = is_leap_year(year) ? 366.0 : 365.0;
        // Day 1.0 is the start of 1 January, so a 365-day year runs up to but not including 366.0,
        // and 365.5 is noon on 31 December. Written as a negated test, it also refuses a NaN.
        if (!(day_of_year >= 1.0 && day_of_year < year_days + 1.0))
            return fail(one.number, day_field.where + ": day " + std::string(day_field.text) +
                                        " is not in year " + std::to_string(year));
        // Taking 1 off puts day 1.0 at midnight on 1 January; day 32.25 lies 31.25 days later, at
        // 06:00 on 1 February.
        set.epoch.unix_seconds = static_cast<double>(days_from_civil(year, 1, 1)) * kSecondsPerDay +
                                 (day_of_year - 1.0) * kSecondsPerDay;

        // One row of the table below: where a number stands, how it is written and which member of
        // the set receives it.
        struct DecimalField {
            const Line* line;
            char which;
            std::size_t first, last;
            const char* name;
            double* target;
            int form;  // 0 decimal, 1 assumed-point exponent form, 2 assumed-point digits
        };
        // The targets point into the local set, which the loop fills before it is returned. Rows
        // are converted in this order, so of several bad fields the first one listed is reported.
        const DecimalField fields[] = {
            {&one, '1', 34, 43, "first derivative of mean motion / 2", &set.mean_motion_dot, 0},
            {&one, '1', 45, 52, "second derivative of mean motion / 6", &set.mean_motion_ddot, 1},
            {&one, '1', 54, 61, "drag term BSTAR", &set.bstar, 1},
            {&two, '2', 9, 16, "inclination", &set.inclination_deg, 0},
            {&two, '2', 18, 25, "right ascension of the ascending node", &set.raan_deg, 0},
            {&two, '2', 27, 33, "eccentricity", &set.eccentricity, 2},
            {&two, '2', 35, 42, "argument of perigee", &set.arg_perigee_deg, 0},
            {&two, '2', 44, 51, "mean anomaly", &set.mean_anomaly_deg, 0},
            {&two, '2', 53, 63, "mean motion", &set.mean_motion_rev_per_day, 0},
        };
        for (const DecimalField& d : fields) {
            const Field f = field(*d.line, d.which, d.first, d.last, d.name);
            // The three converters return the same variant type, which lets one expression choose
            // between them.
            auto value = d.form == 0   ? decimal(*d.line, f)
                         : d.form == 1 ? exponent_form(*d.line, f)
                                       : fraction_digits(*d.line, f);
            if (auto* bad = std::get_if<OrbitFailure>(&value)) return *bad;
            *d.target = std::get<double>(value);
        }
        // Both ends are included, so an angle of exactly 360 passes. Eccentricity needs no row:
        // seven digits after an assumed point cannot reach 1.
        const struct {
            double value, low, high;
            std::size_t first, last;
            const char* name;
        } ranges[] = {
            {set.inclination_deg, 0.0, 180.0, 9, 16, "inclination"},
            {set.raan_deg, 0.0, 360.0, 18, 25, "right ascension of the ascending node"},
            {set.arg_perigee_deg, 0.0, 360.0, 35, 42, "argument of perigee"},
            {set.mean_anomaly_deg, 0.0, 360.0, 44, 51, "mean anomaly"},
        };
        for (const auto& range : ranges)
            if (!(range.value >= range.low && range.value <= range.high))
                return fail(two.number, "line 2 columns " + std::to_string(range.first) + "-" +
                                            std::to_string(range.last) + " (" + range.name + "): " +
                                            std::to_string(range.value) + " degrees is not in [" +
                                            std::to_string(int(range.low)) + ", " +
                                            std::to_string(int(range.high)) + "]");
        // Refuses zero as well as negative values, and a NaN too, because the comparison is false
        // for it.
        if (!(set.mean_motion_rev_per_day > 0.0))
            return fail(two.number, "line 2 columns 53-63 (mean motion): " +
                                        std::string(trim_blanks(two.text.substr(52, 11))) +
                                        " rev/day is not positive");
        return set;
    }

    ElementSetsOrFailure parse(std::string_view text) const {
        std::vector<ElementSet> sets;
        std::vector<Line> lines;
        std::size_t number = 0;
        while (!text.empty()) {
            // For a last line without a line end this is npos: substr then takes the rest, and
            // text becomes empty, which ends the loop.
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            ++number;
            // Takes off the carriage return of a CRLF line end.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // A UTF-8 byte order mark would otherwise hide the "1 " at the start of the first line
            // and make a data line look like a name.
            if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
            if (trim_blanks(line).empty()) continue;
            lines.push_back({line, number});
        }
        // The blank after the digit is part of the test, so a name such as "1ST SAT" is not taken
        // for a data line.
        const auto is_data = [](const Line& line, char which) {
            return line.text.size() >= 2 && line.text[0] == which && line.text[1] == ' ';
        };
        // The index is moved by hand, one step over a name line and two over a pair of data lines,
        // so at the top of the loop it stands where an element set should begin.
        for (std::size_t i = 0; i < lines.size();) {
            std::string_view name;
            if (!is_data(lines[i], '1')) {
                if (is_data(lines[i], '2'))
                    return fail(lines[i].number,
                                "line 2 of an element set without its line 1 before it");
                name = lines[i].text;
                ++i;
                if (i == lines.size())
                    return fail(lines[i - 1].number,
                                "a name line at the end of the text, with no element set after "
                                "it");
                if (!is_data(lines[i], '1'))
                    return fail(lines[i].number,
                                "expected line 1 of the element set named on line " +
                                    std::to_string(lines[i - 1].number) +
                                    " (a line starting \"1 \"), found '" +
                                    std::string(lines[i].text.substr(0, 40)) + "'");
            }
            const Line& one = lines[i];
            if (i + 1 == lines.size() || !is_data(lines[i + 1], '2'))
                return fail(i + 1 == lines.size() ? one.number : lines[i + 1].number,
                            "line 1 of an element set is not followed by its line 2 (a line "
                            "starting \"2 \")");
            auto set = element_set(name, one, lines[i + 1]);
            if (auto* bad = std::get_if<OrbitFailure>(&set)) return *bad;
            sets.push_back(std::move(std::get<ElementSet>(set)));
            i += 2;
        }
        return sets;
    }

  private:
    std::string_view file_;
};

}  // namespace

// The parser lives for this one call, so both views need to stay valid just until it returns; sets
// and failures hold copies of their strings.
ElementSetsOrFailure parse_tle(std::string_view text, std::string_view file_name) {
    return TleParser(file_name).parse(text);
}

// The file's text stays in the local variant while parse_tle works on views of it. A failure to
// read is passed on unchanged.
ElementSetsOrFailure read_tle_file(const std::filesystem::path& path) {
    auto text = read_text_file(path);
    if (auto* failure = std::get_if<OrbitFailure>(&text)) return *failure;
    return parse_tle(std::get<std::string>(text), path.string());
}

}  // namespace satroute
