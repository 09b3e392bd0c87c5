// Element sets read from two-line and OMM CSV text, SGP4's refusals, the Earth-fixed frame and
// UTC instants, through the public header as a library user sees them.
#include <gtest/gtest.h>
#include <satroute/orbit.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

using satroute::ElementSet;
using satroute::Instant;
using satroute::OrbitFailure;
using satroute::OrbitState;
using satroute::Sgp4Orbit;
using satroute::Vec3;
using Sets = std::vector<ElementSet>;
using Kind = OrbitFailure::Kind;

const std::string kFixtures = SATROUTE_FIXTURES "orbit/";

// A line with its checksum (column 69) made from its first 68 columns.
std::string with_checksum(std::string line) {
    // Cuts a complete line back to 68 columns, dropping its old checksum, or pads a short one with
    // spaces, so a finished line can be passed in again.
    line.resize(68, ' ');
    int sum = 0;
    for (const char c : line)
        sum += c >= '0' && c <= '9' ? c - '0' : c == '-' ? 1 : 0;
    // Only the last decimal digit of the sum is kept. The digits of the first line below add up to
    // 143 and its two minus signs to 2, so 145 gives the character 5.
    return line + static_cast<char>('0' + sum % 10);
}

const std::string kLine1 =
    with_checksum("1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  398");
// The eccentricity has no decimal point in the text: 0030035 in columns 27-33 stands for
// 0.0030035. This line's sum is 204, so its checksum is 4.
const std::string kLine2 =
    with_checksum("2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  677");

// Line `which` (1 or 2) of the set above with `text` written from 1-based column `column`.
std::string edited(int which, std::size_t column, const std::string& text, bool fix_sum = true) {
    std::string line = which == 1 ? kLine1 : kLine2;
    // As many characters are removed as are written, so the columns after the text keep their
    // places and the other fields still parse.
    line.replace(column - 1, text.size(), text);
    // A fresh checksum lets the refusal come from the edited field. Without one the old digit
    // stays: 58.0580 for 58.0579 lowers the sum from 204 to 196, so 6 is due where 4 stands.
    return fix_sum ? with_checksum(line) : line;
}

// ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. It records
// the reason and goes on; a caller's size check then stops on the empty list.
Sets sets_of(const satroute::ElementSetsOrFailure& result) {
    if (auto* failure = std::get_if<OrbitFailure>(&result)) {
        ADD_FAILURE() << failure->describe();
        return {};
    }
    return std::get<Sets>(result);
}

Sgp4Orbit orbit_of(const ElementSet& set) {
    auto made = Sgp4Orbit::make(set);
    // The reason is recorded first, since std::get throws std::bad_variant_access when there is no
    // orbit to return.
    if (auto* failure = std::get_if<OrbitFailure>(&made)) ADD_FAILURE() << failure->describe();
    return std::get<Sgp4Orbit>(made);
}

double distance(const Vec3& a, const Vec3& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

TEST(Tle, ReadsEveryFieldOfASet) {
    const Sets sets = sets_of(satroute::parse_tle(kLine1 + "\n" + kLine2 + "\n"));
    ASSERT_EQ(sets.size(), 1u);
    const ElementSet& set = sets[0];
    EXPECT_EQ(set.name, "");
    EXPECT_EQ(set.catalog_number, 6251u);
    // 2006, day 176.82412014: 2006-06-25T19:46:43.980096Z.
    EXPECT_NEAR(set.epoch.unix_seconds, 1151264803.980096, 1e-4);
    EXPECT_DOUBLE_EQ(set.mean_motion_dot, 0.00008885);
    EXPECT_DOUBLE_EQ(set.mean_motion_ddot, 0.0);
    // The point is implied before the five digits, and the last sign and digit are the power of
    // ten: 12808-3 is 0.12808 times 10 to the -3.
    EXPECT_DOUBLE_EQ(set.bstar, 0.12808e-3);
    EXPECT_DOUBLE_EQ(set.inclination_deg, 58.0579);
    EXPECT_DOUBLE_EQ(set.raan_deg, 54.0425);
    EXPECT_DOUBLE_EQ(set.eccentricity, 0.0030035);
    EXPECT_DOUBLE_EQ(set.arg_perigee_deg, 139.1568);
    EXPECT_DOUBLE_EQ(set.mean_anomaly_deg, 221.1854);
    EXPECT_DOUBLE_EQ(set.mean_motion_rev_per_day, 15.56387291);
}

TEST(Tle, AcceptedForms) {
    struct Form {
        const char* what;
        std::string text;
        std::string name;
        double value;  // of the field checked
        // Null in the rows that check only the name and catalog number; their value is then never
        // compared.
        double ElementSet::*field;
    };
    // The 0 and the blanks around DEB are not part of the name. The edited fields begin with the
    // column of their sign, so -11606-4 at column 54 fills columns 54-61.
    const Form forms[] = {
        {"a name line", "ISS (ZARYA)\n" + kLine1 + "\n" + kLine2 + "\n", "ISS (ZARYA)", 6251,
         nullptr},
        {"a name line with the 0 of the three-line form", "0 DEB  \n" + kLine1 + "\n" + kLine2,
         "DEB", 6251, nullptr},
        {"CRLF line ends, blank lines and a byte order mark",
         "\xEF\xBB\xBF\r\n" + kLine1 + "\r\n\r\n" + kLine2 + "\r\n\r\n", "", 6251, nullptr},
        {"a negative drag term", edited(1, 54, "-11606-4") + "\n" + kLine2, "", -0.11606e-4,
         &ElementSet::bstar},
        {"a second derivative", edited(1, 45, "-30915-6") + "\n" + kLine2, "", -0.30915e-6,
         &ElementSet::mean_motion_ddot},
        {"a negative first derivative", edited(1, 34, "-.00000084") + "\n" + kLine2, "",
         -0.00000084, &ElementSet::mean_motion_dot},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const Sets sets = sets_of(satroute::parse_tle(form.text, "x.tle"));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].name, form.name);
        EXPECT_EQ(sets[0].catalog_number, 6251u);
        if (form.field != nullptr) {
            EXPECT_DOUBLE_EQ(sets[0].*form.field, form.value);
        }
    }
}

TEST(Tle, EpochYearsAndCatalogNumbers) {
    struct Case {
        std::string year_and_day;  // columns 19-32
        const char* epoch;
    };
    // Years 57 to 99 belong to 1957-1999 and 00 to 56 to 2000-2056; the first and last rows sit on
    // those limits. Days count from 1, so day 60 of 2000 is 31 + 29, the 29th of February, and .25
    // of a day is 06:00.
    const Case epochs[] = {
        {"57001.00000000", "1957-01-01T00:00:00.000000Z"},
        {"99365.50000000", "1999-12-31T12:00:00.000000Z"},
        {"00060.25000000", "2000-02-29T06:00:00.000000Z"},
        {"56366.00000000", "2056-12-31T00:00:00.000000Z"},
    };
    for (const Case& c : epochs) {
        const Sets sets =
            sets_of(satroute::parse_tle(edited(1, 19, c.year_and_day) + "\n" + kLine2));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(satroute::format_instant(sets[0].epoch), c.epoch) << c.year_and_day;
    }
    // Alpha-5: a letter for the ten-thousands, I and O left out.
    const std::pair<const char*, std::uint32_t> numbers[] = {{"A0000", 100000},
                                                             {"H9999", 179999},
                                                             {"J0001", 180001},
                                                             {"P0000", 230000},
                                                             {"Z9999", 339999}};
    for (const auto& [text, number] : numbers) {
        // Both lines take the new number, since a set whose lines disagree on it is refused.
        const Sets sets =
            sets_of(satroute::parse_tle(edited(1, 3, text) + "\n" + edited(2, 3, text)));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].catalog_number, number) << text;
    }
}

TEST(Tle, RefusalsNameTheLineAndTheField) {
    struct Case {
        const char* what;
        std::string text;
        // 1-based, counted over the whole text; for a set that breaks off it is the line left
        // without its partner.
        std::size_t line;
        std::string message_part;
    };
    // Apart from the first row, the edited lines carry a checksum that fits. Some rows are well
    // formed but out of range: 180.0001 is a number, and 2006 has only 365 days.
    const Case cases[] = {
        {"a wrong checksum", kLine1 + "\n" + edited(2, 9, " 58.0580", false), 2,
         "checksum in column 69 is"},
        {"a short line", kLine1 + "\n" + kLine2.substr(0, 60), 2, "has 60 columns, not 69"},
        {"text past column 69", kLine1 + " 0.0 1440.0\n" + kLine2, 1, "runs past column 69"},
        {"line 1 alone", kLine1 + "\n", 1, "not followed by its line 2"},
        {"line 2 alone", kLine2 + "\n", 1, "without its line 1"},
        {"two name lines", "A\nB\n" + kLine1 + "\n" + kLine2, 2, "expected line 1"},
        {"a name at the end", kLine1 + "\n" + kLine2 + "\nLAST\n", 3, "name line at the end"},
        {"catalog numbers that differ", kLine1 + "\n" + edited(2, 3, "06252"), 2,
         "6252 is not line 1's 6251"},
        {"an inclination that is not a number", kLine1 + "\n" + edited(2, 9, " 58.0x79"), 2,
         "line 2 columns 9-16 (inclination): ' 58.0x79' is not a number"},
        {"an inclination past 180", kLine1 + "\n" + edited(2, 9, "180.0001"), 2,
         "(inclination): 180.000100 degrees is not in [0, 180]"},
        {"a drag term without its exponent", edited(1, 54, " 12808  ") + "\n" + kLine2, 1,
         "columns 54-61 (drag term BSTAR)"},
        {"an eccentricity with a point", kLine1 + "\n" + edited(2, 27, ".003003"), 2,
         "columns 27-33 (eccentricity)"},
        {"day 366 of a common year", edited(1, 19, "06366.00000000") + "\n" + kLine2, 1,
         "is not in year 2006"},
        {"day 0", edited(1, 19, "06000.50000000") + "\n" + kLine2, 1, "is not in year 2006"},
        {"a blank epoch year", edited(1, 19, " 6") + "\n" + kLine2, 1,
         "columns 19-20 (epoch year)"},
        {"a zero mean motion", kLine1 + "\n" + edited(2, 53, " 0.00000000"), 2,
         "(mean motion): 0.00000000 rev/day is not positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = satroute::parse_tle(c.text, "sats.tle");
        ASSERT_TRUE(std::holds_alternative<OrbitFailure>(parsed));
        const OrbitFailure& failure = std::get<OrbitFailure>(parsed);
        EXPECT_EQ(failure.kind, Kind::BadElementSet);
        EXPECT_EQ(failure.line, c.line);
        EXPECT_NE(failure.message.find(c.message_part), std::string::npos) << failure.message;
        // Searching backwards from position 0 can match only at the start, so the text must begin
        // with file and line, as in sats.tle:2: for the first row.
        EXPECT_EQ(failure.describe().rfind("sats.tle:" + std::to_string(c.line) + ": ", 0), 0u)
            << failure.describe();
    }
}

TEST(Tle, FileReadWithNamesAndTheSameAsItsOmmForm) {
    const Sets tle = sets_of(satroute::read_tle_file(kFixtures + "three.tle"));
    const Sets omm = sets_of(satroute::read_omm_csv_file(kFixtures + "three_omm.csv"));
    ASSERT_EQ(tle.size(), 3u);
    ASSERT_EQ(omm.size(), 3u);
    const char* names[] = {"VANGUARD 1", "DELTA 1 DEB", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(tle[i].name, names[i]);
        EXPECT_EQ(omm[i].name, names[i]);
        EXPECT_EQ(tle[i].catalog_number, omm[i].catalog_number);
        EXPECT_NEAR(tle[i].epoch.unix_seconds, omm[i].epoch.unix_seconds, 1e-5);
        EXPECT_NEAR(tle[i].bstar, omm[i].bstar, 1e-12);
        const Sgp4Orbit a = orbit_of(tle[i]), b = orbit_of(omm[i]);
        // Both orbits are asked for the same instant. Over a day a small difference in mean motion
        // adds up to a distance along the orbit, which the 1e-3 km bound would show.
        const Instant later{tle[i].epoch.unix_seconds + 86400.0};
        EXPECT_LT(distance(std::get<OrbitState>(a.teme_at(later)).position_km,
                           std::get<OrbitState>(b.teme_at(later)).position_km),
                  1e-3);
    }
}

TEST(Omm, ColumnsByNameInAnyOrder) {
    // The columns are out of their usual order and EXTRA has to be skipped. The name is quoted
    // because it holds a comma, and each doubled quote inside stands for one.
    const std::string text =
        "NORAD_CAT_ID,MEAN_MOTION_DDOT,EXTRA,OBJECT_NAME,MEAN_MOTION_DOT,BSTAR,MEAN_ANOMALY,"
        "ARG_OF_PERICENTER,RA_OF_ASC_NODE,INCLINATION,ECCENTRICITY,MEAN_MOTION,EPOCH\r\n"
        "25544,0,x,\"ISS (ZARYA), \"\"the station\"\"\",.00016717,.00010270,325.0288,130.5360,"
        "247.4627,51.6416,.0006703,15.72125391,2026-12-18T06:00:00.5\r\n";
    const Sets sets = sets_of(satroute::parse_omm_csv(text, "iss.csv"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name, "ISS (ZARYA), \"the station\"");
    EXPECT_EQ(sets[0].catalog_number, 25544u);
    EXPECT_DOUBLE_EQ(sets[0].epoch.unix_seconds, 1797573600.5);
    EXPECT_DOUBLE_EQ(sets[0].mean_motion_rev_per_day, 15.72125391);
    EXPECT_DOUBLE_EQ(sets[0].eccentricity, 0.0006703);
    EXPECT_DOUBLE_EQ(sets[0].bstar, 0.00010270);
}

TEST(Omm, Refusals) {
    const std::string header =
        "OBJECT_NAME,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,"
        "MEAN_ANOMALY,NORAD_CAT_ID,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n";
    const std::string good = "S,2026-12-18T00:00:00,15.5,0.001,53,10,20,30,1,0.0001,0,0\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t line;
        std::string message_part;
    };
    const Case cases[] = {
        {"an empty file", "", 0, "the file is empty"},
        {"a column missing", "OBJECT_NAME,EPOCH\nS,2026-12-18T00:00:00\n", 1,
         "the header has no column MEAN_MOTION"},
        {"a column twice", "EPOCH," + header + good, 1, "names the column EPOCH twice"},
        {"a short row", header + good + "S,2026-12-18T00:00:00,15.5\n", 3,
         "the row has 3 fields but the header has 12"},
        {"a bad number", header + "S,2026-12-18T00:00:00,15.5,0.001,fifty,10,20,30,1,0,0,0\n", 2,
         "column INCLINATION: 'fifty' is not a number"},
        {"a bad epoch", header + "S,2026-13-18T00:00:00,15.5,0.001,53,10,20,30,1,0,0,0\n", 2,
         "column EPOCH: '2026-13-18T00:00:00' is not an ISO 8601 UTC instant: month 13"},
        {"an eccentricity of 1", header + "S,2026-12-18T00:00:00,15.5,1,53,10,20,30,1,0,0,0\n", 2,
         "column ECCENTRICITY: '1' is not in [0, 1)"},
        {"a catalog number that is not one",
         header + good +
             "S,2026-12-18T00:00:00,15.5,0.001,"
             "53,10,20,30,-1,0,0,0\n",
         3, "column NORAD_CAT_ID: '-1' is not a catalog number"},
        {"an unclosed quote", header + "\"S,2026\n", 2, "quoted field is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = satroute::parse_omm_csv(c.text, "cat.csv");
        ASSERT_TRUE(std::holds_alternative<OrbitFailure>(parsed));
        const OrbitFailure& failure = std::get<OrbitFailure>(parsed);
        EXPECT_EQ(failure.kind, Kind::BadElementSet);
        EXPECT_EQ(failure.line, c.line);
        EXPECT_NE(failure.message.find(c.message_part), std::string::npos) << failure.message;
    }
}

TEST(OrbitFiles, CannotOpenNamesTheFileAndTheReason) {
    const std::string missing = kFixtures + "no_such.tle";
    // The last path is a directory, which POSIX lets a program open for reading and refuses only
    // at the first read; it still has to be reported as CannotOpen.
    for (const auto& result :
         {satroute::read_tle_file(missing), satroute::read_omm_csv_file(missing),
          satroute::read_tle_file(kFixtures)}) {
        ASSERT_TRUE(std::holds_alternative<OrbitFailure>(result));
        const OrbitFailure& failure = std::get<OrbitFailure>(result);
        EXPECT_EQ(failure.kind, Kind::CannotOpen);
        EXPECT_NE(failure.describe().find(failure.file + ": cannot "), std::string::npos);
        EXPECT_NE(failure.describe().find("(os error "), std::string::npos) << failure.describe();
    }
}

TEST(Sgp4, RefusesWhatTheNearEarthModelCannotPropagate) {
    // The fields are changed in memory because the text cannot carry all the cases: parse_tle()
    // refuses a zero mean motion itself, and seven digits after an implied point cannot spell an
    // eccentricity of 1.
    ElementSet base = sets_of(satroute::parse_tle(kLine1 + "\n" + kLine2))[0];
    base.mean_anomaly_deg = 0.0;  // at perigee at the epoch
    struct Case {
        const char* what;
        double ElementSet::*field;
        double value;
        Kind kind;
        std::string message_part;
    };
    // The 225-minute limit is 1440 / 225 = 6.4 revolutions a day; 6.38 gives 225.7 minutes. At
    // 15.56 revolutions a day the semi-major axis is about 6780 km, so an eccentricity of 0.5 puts
    // the perigee near 3390 km from the Earth's centre.
    const Case cases[] = {
        {"a geostationary orbit", &ElementSet::mean_motion_rev_per_day, 1.0027, Kind::DeepSpace,
         "225 min or more: a deep-space orbit"},
        {"a period just over 225 minutes", &ElementSet::mean_motion_rev_per_day, 6.38,
         Kind::DeepSpace, "deep-space"},
        {"no mean motion", &ElementSet::mean_motion_rev_per_day, 0.0, Kind::BadElementSet,
         "not a positive number"},
        {"an open orbit", &ElementSet::eccentricity, 1.0, Kind::BadElementSet, "not in [0, 1)"},
        {"a perigee inside the Earth, at the epoch", &ElementSet::eccentricity, 0.5, Kind::Decayed,
         "below the Earth's surface"},
        {"a NaN angle", &ElementSet::raan_deg, std::nan(""), Kind::BadElementSet, "finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ElementSet set = base;
        set.*c.field = c.value;
        auto made = Sgp4Orbit::make(set);
        ASSERT_TRUE(std::holds_alternative<OrbitFailure>(made));
        const OrbitFailure& failure = std::get<OrbitFailure>(made);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_NE(failure.message.find("satellite 6251"), std::string::npos) << failure.message;
        EXPECT_NE(failure.message.find(c.message_part), std::string::npos) << failure.message;
    }
    // Just under 225 minutes is still near-Earth.
    ElementSet set = base;
    // 1440 / 6.45 is 223.3 minutes, a little inside the limit.
    set.mean_motion_rev_per_day = 6.45;
    EXPECT_TRUE(std::holds_alternative<Sgp4Orbit>(Sgp4Orbit::make(set)));
}

TEST(Sgp4, InstantsAreMinutesFromTheEpoch) {
    const Sgp4Orbit orbit = orbit_of(sets_of(satroute::parse_tle(kLine1 + "\n" + kLine2))[0]);
    const double epoch = orbit.elements().epoch.unix_seconds;
    for (const double minutes : {-720.0, 0.0, 95.5, 1440.0}) {
        const auto by_minutes = std::get<OrbitState>(orbit.teme_at(minutes));
        const auto by_instant = std::get<OrbitState>(orbit.teme_at(Instant{epoch + minutes * 60}));
        // A double near 1.15e9 seconds has steps of about 2.4e-7 s, in which a satellite at 7.7
        // km/s moves about 2e-6 km; the bound leaves room for that rounding.
        EXPECT_LT(distance(by_minutes.position_km, by_instant.position_km), 1e-5) << minutes;
    }
    EXPECT_EQ(std::get<OrbitFailure>(orbit.teme_at(std::nan(""))).kind, Kind::Diverged);
    // A low, dragged orbit decays: a state far in its future is a Decayed or Diverged failure,
    // never a position inside the Earth.
    auto far = orbit.teme_at(400.0 * 1440.0);
    // Either outcome is accepted; only a returned state is checked, and its distance from the
    // Earth's centre must be above 6378.135 km.
    if (auto* state = std::get_if<OrbitState>(&far)) {
        const Vec3& p = state->position_km;
        EXPECT_GT(std::hypot(p.x, p.y, p.z), 6378.135);
    }
}

TEST(EarthFrame, SiderealTimeOfAPublishedExample) {
    // 1992-08-20T12:14:00 UT1: GMST 152.578787886 degrees (Vallado, Fundamentals of
    // Astrodynamics and Applications, example 3-5).
    const Instant when = satroute::instant_from_iso8601("1992-08-20T12:14:00Z");
    EXPECT_NEAR(satroute::greenwich_mean_sidereal_rad(when) * 180.0 / std::numbers::pi,
                152.578787886, 1e-7);
    // One sidereal day later the angle is the same.
    const Instant later{when.unix_seconds + 86164.0905};
    // This needs an angle reduced to one turn, else the second would be larger by 2 pi. At 152.6
    // degrees both angles are far from the wrap at 360.
    EXPECT_NEAR(satroute::greenwich_mean_sidereal_rad(later),
                satroute::greenwich_mean_sidereal_rad(when), 1e-6);
}

TEST(EarthFrame, RotatesAboutTheAxisAndStopsTheEarthsTurn) {
    const Instant when = satroute::instant_from_iso8601("2026-12-18T06:00:00Z");
    const double theta = satroute::greenwich_mean_sidereal_rad(when);
    // The TEME direction of the Greenwich meridian on the equator is Earth-fixed +x.
    const Vec3 meridian{7000.0 * std::cos(theta), 7000.0 * std::sin(theta), 1234.5};
    // The point stands at angle theta from the TEME x axis, so turning the frame by theta brings
    // it to x = 7000, y = 0.
    const Vec3 fixed = satroute::teme_to_earth_fixed(meridian, when);
    EXPECT_NEAR(fixed.x, 7000.0, 1e-9);
    EXPECT_NEAR(fixed.y, 0.0, 1e-9);
    EXPECT_EQ(fixed.z, 1234.5);
    // A point that turns with the Earth has no velocity in the Earth-fixed frame.
    const double rate = 7.2921158553e-5;
    // The cross product of the Earth's rate and the position. At 7000 km it is about 0.51 km/s,
    // which is what would be left if the Earth's turn were not taken off.
    const Vec3 turning{-rate * meridian.y, rate * meridian.x, 0.0};
    const Vec3 still = satroute::teme_velocity_to_earth_fixed(meridian, turning, when);
    // Over 7000 km this bound lets the rate above and the library's own differ by only about
    // 1.4e-14 rad/s, so a change to one calls for the same change to the other.
    EXPECT_NEAR(std::hypot(still.x, still.y, still.z), 0.0, 1e-10);
}

TEST(Instants, ParsedAsUtc) {
    // A missing zone means UTC, and an offset is subtracted from the written time: 08:30 at +02:30
    // and 05:00 at -01:00 are both 06:00 UTC. Instants before 1970 are negative.
    const std::pair<const char*, double> good[] = {
        {"1970-01-01T00:00:00Z", 0.0},
        {"2026-12-18T06:00:00Z", 1797573600.0},
        {"2026-12-18T06:00:00", 1797573600.0},
        {"2026-12-18 06:00:00z", 1797573600.0},
        {"2026-12-18T06:00:00.25Z", 1797573600.25},
        {"2026-12-18T06:00:00,125", 1797573600.125},
        {"2026-12-18T08:30:00+02:30", 1797573600.0},
        {"2026-12-18T05:00:00-01:00", 1797573600.0},
        {"2024-02-29T00:00:00Z", 1709164800.0},
        {"1957-10-04T19:28:34Z", -386310686.0},
    };
    for (const auto& [text, seconds] : good) {
        auto parsed = satroute::parse_instant(text);
        // std::get in the message would throw for a good instant, but the streamed part is
        // evaluated only when the assertion fails.
        ASSERT_TRUE(std::holds_alternative<Instant>(parsed))
            << text << ": " << std::get<OrbitFailure>(parsed).message;
        EXPECT_DOUBLE_EQ(std::get<Instant>(parsed).unix_seconds, seconds) << text;
    }
    // The last text is still inside year 9999, but doubles near 2.5e11 lie about 3e-5 s apart, so
    // its value rounds up to 253402300800, the first second of year 10000.
    const std::pair<const char*, const char*> bad[] = {
        {"", "the date is not YYYY-MM-DD"},
        {"2026-12-18", "not followed by 'T'"},
        {"2026-12-18T06:00", "not hh:mm:ss"},
        {"2026-13-01T00:00:00Z", "month 13"},
        {"2025-02-29T00:00:00Z", "day 29 is not in that month"},
        {"2026-12-18T24:00:00Z", "hour or minute"},
        {"2016-12-31T23:59:60Z", "leap seconds"},
        {"2026-12-18T06:00:00.Z", "no digits after the decimal mark"},
        {"2026-12-18T06:00:00 UTC", "unexpected ' UTC'"},
        {"2026-12-18T06:00:00+0200", "not +hh:mm"},
        {"2026-12-18T06:00:00Zjunk", "unexpected 'Zjunk'"},
        {"9999-12-31T23:59:59.99999999", "past the end of year 9999"},
    };
    for (const auto& [text, part] : bad) {
        auto parsed = satroute::parse_instant(text);
        ASSERT_TRUE(std::holds_alternative<OrbitFailure>(parsed)) << text;
        const std::string& message = std::get<OrbitFailure>(parsed).message;
        EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("'") + text + "'"), std::string::npos) << message;
        // instant_from_iso8601() returns a bare Instant and so marks the same refusals with NaN.
        EXPECT_TRUE(std::isnan(satroute::instant_from_iso8601(text).unix_seconds)) << text;
    }
    EXPECT_EQ(satroute::format_instant(Instant{1797573600.25}), "2026-12-18T06:00:00.250000Z");
    // Half a second before 1970 must round down to 23:59:59 with a positive fraction, not towards
    // zero.
    EXPECT_EQ(satroute::format_instant(Instant{-0.5}), "1969-12-31T23:59:59.500000Z");
    EXPECT_EQ(satroute::format_instant(Instant{253402300799.0}), "9999-12-31T23:59:59.000000Z");
    // The first second past year 9999, a value far out of range and NaN have no date to print;
    // each gives a text that starts with a parenthesis instead.
    for (const double outside : {253402300800.0, -1e300, std::nan("")})
        EXPECT_EQ(satroute::format_instant(Instant{outside}).front(), '(') << outside;
}

}  // namespace
