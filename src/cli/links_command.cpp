/*
 * Turns a file of shells or element sets and a file of ground sites into link and position files
 * for one or more instants. links_main sets how failures are told and hands run_checked to the
 * guard; run_checked parses the arguments, loads both inputs and then writes instant after
 * instant. LinksArgs::parse leaves the splitting into options and operands to read_arguments and
 * checks the values itself, so the writing loop relies on ranges already tested. Bad arguments and
 * files that cannot be opened come back as an exit status, while bad data and failed writes stop
 * the program.
 */
#include "cli/links_command.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/stop.h"

namespace satroute {
namespace {

std::string usage_problem(std::string_view what) {
    return argument_problem(what, kLinksSynopsis);
}

// The whole text must be one finite number: "60s" leaves strtod's end before the "s" and is
// refused, and so are "inf", "nan" and a value too large for a double. "1e3" is accepted as 1000.
std::optional<double> number_in(const std::string& text) {
    // Without this an empty value, as in --margin=, would pass as 0: strtod reads nothing, and its
    // end then equals the end of the text.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string step_folder(std::uint32_t step) {
    // Padding to five digits makes the names sort in time order: step 7 gives step-00007, and the
    // largest count parse accepts, 100000, ends at step-99999, still five digits.
    char name[32];
    std::snprintf(name, sizeof name, "step-%05u", step);
    return name;
}

// Stops on a failure of the data or of a write; a file that cannot be opened is the caller's.
[[noreturn]] void stop_on(const ConstellationFailure& failure) {
    stop(failure.describe());
}

// Declared ahead because links_main, outside this unnamed namespace, passes it to run_guarded
// before its definition.
int run_checked(int argc, char** argv);

}  // namespace

std::variant<LinksArgs, std::string> LinksArgs::parse(const std::vector<std::string>& args) {
    // A new row needs its own branch in the handler below: the last else takes whatever is left as
    // --margin and reads its value, which a flag does not have.
    static constexpr OptionSpec kOptions[] = {
        {"--epoch", OptionSpec::Kind::Value, "a time (YYYY-MM-DDTHH:MM:SSZ)"},
        {"--at", OptionSpec::Kind::Value, "a time (YYYY-MM-DDTHH:MM:SSZ)"},
        {"--steps", OptionSpec::Kind::Value, "a number of steps"},
        {"--step-seconds", OptionSpec::Kind::Value, "a number of seconds"},
        {"--tle"},
        {"--omm"},
        {"--j2"},
        {"--sphere"},
        {"--frame", OptionSpec::Kind::Value, "sidereal or epoch"},
        {"--min-elevation", OptionSpec::Kind::Value, "an angle in degrees"},
        {"--max-ground-links", OptionSpec::Kind::Value, "a number of links"},
        {"--no-seam-links"},
        {"--no-cross-shell-links"},
        {"--margin", OptionSpec::Kind::Value, "a height in km"},
        {"--help", OptionSpec::Kind::Help},
        {"-h", OptionSpec::Kind::Help},
        {"--version", OptionSpec::Kind::Version},
    };
    LinksArgs parsed;
    using Orbits = LinksArgs::Orbits;
    // The handler runs once per option in command-line order and writes straight into `parsed`, so
    // when an option is repeated the last value stands.
    auto read = read_arguments(
        args, kOptions,
        [&](const OptionSpec& option,
            std::optional<std::string> value) -> std::optional<std::string> {
            const std::string_view name = option.name;
            // Reads *value, so it may be called only for options of kind Value; read_arguments
            // never passes those on without one.
            auto bad = [&](std::string_view what) {
                return std::optional<std::string>("option " + std::string(name) + " needs " +
                                                  std::string(what) + ", not \"" + *value + "\"");
            };
            if (name == "--epoch" || name == "--at") {
                const auto instant = parse_instant(*value);
                if (!std::holds_alternative<Instant>(instant))
                    return bad("a UTC time such as 2026-01-01T00:00:00Z");
                (name == "--epoch" ? parsed.epoch : parsed.at.emplace()) =
                    std::get<Instant>(instant);
            } else if (name == "--steps") {
                const auto n = number_in(*value);
                // The range is tested before the cast below, which would be undefined for a number
                // outside std::uint32_t. The floor test refuses 2.5 but lets 1e3 through as 1000
                // steps.
                if (!n || *n < 1 || *n > 100000 || *n != std::floor(*n))
                    return bad("a whole number from 1 to 100000");
                parsed.steps = static_cast<std::uint32_t>(*n);
            } else if (name == "--step-seconds") {
                const auto s = number_in(*value);
                if (!s || *s <= 0) return bad("a positive number of seconds");
                parsed.step_seconds = *s;
            } else if (name == "--tle" || name == "--omm") {
                const auto kind = name == "--tle" ? Orbits::Tle : Orbits::Omm;
                // Repeating the same option is harmless; only a change from one element-set format
                // to the other is refused, in whichever order they come.
                if (parsed.orbits != Orbits::Shells && parsed.orbits != kind)
                    return std::optional<std::string>("options --tle and --omm exclude each other");
                parsed.orbits = kind;
            } else if (name == "--j2") {
                parsed.options.model = WalkerOptions::Model::J2;
            } else if (name == "--sphere") {
                parsed.options.earth.shape = EarthModel::Shape::Sphere;
            } else if (name == "--frame") {
                if (*value == "sidereal")
                    parsed.options.frame = WalkerOptions::Frame::Sidereal;
                else if (*value == "epoch")
                    parsed.options.frame = WalkerOptions::Frame::EpochAligned;
                else
                    return bad("sidereal or epoch");
            } else if (name == "--min-elevation") {
                const auto e = number_in(*value);
                if (!e || *e < -90 || *e > 90) return bad("an angle from -90 to 90 degrees");
                parsed.rules.min_elevation_deg = *e;
            } else if (name == "--max-ground-links") {
                const auto k = number_in(*value);
                // Zero is allowed and means no limit. The upper bound keeps the cast to
                // std::uint32_t in range.
                if (!k || *k < 0 || *k > 1e6 || *k != std::floor(*k))
                    return bad("a whole number (0: every satellite seen)");
                parsed.rules.max_ground_links = static_cast<std::uint32_t>(*k);
            } else if (name == "--no-seam-links") {
                parsed.rules.seam_links = false;
            } else if (name == "--no-cross-shell-links") {
                parsed.rules.cross_shell_links = false;
            } else {  // --margin
                const auto m = number_in(*value);
                if (!m || *m < 0) return bad("a height of 0 km or more");
                parsed.rules.atmosphere_margin_km = *m;
            }
            return std::nullopt;
        });
    // The problem may come from read_arguments or from the handler above; neither adds the
    // synopsis, so it is added here once.
    if (auto* problem = std::get_if<std::string>(&read)) return usage_problem(*problem);
    ReadArguments& got = std::get<ReadArguments>(read);
    // Answered before the operands are counted, so --help works alone. A fresh LinksArgs drops
    // whatever options were read before it; a faulty option standing before --help has already
    // been reported above.
    if (got.help || got.version) {
        LinksArgs asked;
        asked.help = got.help;
        asked.version = got.version;
        return asked;
    }
    if (got.operands.size() != 3)
        return usage_problem("expected 3 operands (SHELLS_FILE SITES_FILE OUT_DIR), found " +
                             std::to_string(got.operands.size()));
    parsed.shells_file = std::move(got.operands[0]);
    parsed.sites_file = std::move(got.operands[1]);
    parsed.out_dir = std::move(got.operands[2]);
    return parsed;
}

// The defaults in this text are written by hand: the epoch and the 60 seconds repeat the initial
// values in LinksArgs, so change both together.
std::string links_usage() {
    return std::string("Usage: ") + kLinksSynopsis +
           "\n"
           "\n"
           "Writes the link files of a constellation (the Walker shells of SHELLS_FILE) and the\n"
           "ground sites of SITES_FILE at one instant into OUT_DIR: gateways.csv, satellites.csv,\n"
           "users.csv (the files satroute loads) and positions.csv. With --steps N, writes N\n"
           "instants into OUT_DIR/step-00000, step-00001, ... (the folders satroute-sweep reads).\n"
           "\n"
           "  --tle, --omm           SHELLS_FILE holds two-line element sets, or OMM CSV rows,\n"
           "                         propagated by SGP4 (--epoch, --j2, --frame do not apply)\n"
           "  --epoch TIME           the shells' epoch, UTC (default 2000-01-01T12:00:00Z)\n"
           "  --at TIME              the (first) instant, UTC (default: the epoch, or the first\n"
           "                         element set's)\n"
           "  --steps N              write N instants, one folder each\n"
           "  --step-seconds S       seconds between the instants (default 60)\n"
           "  --j2                   the nodes and the satellites drift at J2's secular rates\n"
           "  --sphere               a spherical Earth of radius 6371 km (default: WGS 84)\n"
           "  --frame sidereal|epoch right ascensions from the equinox, the Earth turned by\n"
           "                         sidereal time (default); or the Earth-fixed frame taken as\n"
           "                         the inertial one at the epoch\n"
           "  --min-elevation DEG    a site sees satellites this high (default 25; a site's own\n"
           "                         min_elevation_deg column comes first)\n"
           "  --max-ground-links K   a site links only to the K highest satellites (0: all)\n"
           "  --no-seam-links        no links across the seam of a star pattern\n"
           "  --no-cross-shell-links no links between shells\n"
           "  --margin KM            links between satellites clear the Earth by KM (default 80)\n"
           "  -h, --help             print this text\n"
           "  --version              print the version\n"
           "  --                     end of options\n"
           "\n"
           "SHELLS_FILE: CSV with the columns altitude_km,inclination_deg,planes,per_plane and\n"
           "optionally phasing, spread_deg, name, raan_offset_deg. SITES_FILE: CSV with the\n"
           "columns name,lat_deg,lon_deg,alt_km,role (gateway or user), optionally\n"
           "min_elevation_deg. An option's value may also follow an equals sign.\n";
}

int links_main(int argc, char** argv) {
    // The command's name and the form of its stops are set before any work starts, so that a stop
    // during the run already finds them.
    set_stop_command("satroute-links");
    set_stop_form(StopForm::Plain);
    return run_guarded(run_checked, argc, argv);
}

namespace {

int run_checked(int argc, char** argv) {
    const std::vector<std::string> args = utf8_arguments(argc, argv);
    auto parsed = LinksArgs::parse(args);
    if (auto* problem = std::get_if<std::string>(&parsed)) return fail_with_usage_problem(*problem);
    const LinksArgs& a = std::get<LinksArgs>(parsed);
    if (a.help) return print_usage(links_usage());
    if (a.version) return print_version("satroute-links");

    // The empty failure is only a starting value; each branch below replaces it. Element sets take
    // just the Earth model from the options, which is why the epoch, the J2 model and the frame
    // have no effect on them.
    std::variant<Constellation, ConstellationFailure> made = ConstellationFailure{};
    if (a.orbits == LinksArgs::Orbits::Tle)
        made = Constellation::from_tle(a.shells_file, a.options.earth);
    else if (a.orbits == LinksArgs::Orbits::Omm)
        made = Constellation::from_omm(a.shells_file, a.options.earth);
    else {
        // Shells take two steps, reading and then building. A failure to read is moved into
        // `made`, so both steps report through the same variant as the element sets do.
        auto shells = read_shells_file(a.shells_file);
        if (auto* failure = std::get_if<ConstellationFailure>(&shells))
            made = std::move(*failure);
        else
            made = Constellation::walker(std::get<std::vector<WalkerShell>>(shells), a.epoch,
                                         a.options);
    }
    // Read even when `made` already holds a failure, since the check below needs the outcome of
    // both files.
    auto sites = read_sites_file(a.sites_file);
    // Every file is opened before any fault in the data of another is told.
    for (const ConstellationFailure* failure :
         {std::get_if<ConstellationFailure>(&made), std::get_if<ConstellationFailure>(&sites)})
        if (failure != nullptr && failure->kind == ConstellationFailure::Kind::CannotOpen)
            return fail_with_line("Error: " + failure->describe());
    // From here a failure left in either variant is bad data and stops the program, the shells'
    // before the sites'. The std::get calls below depend on both checks having passed.
    if (auto* failure = std::get_if<ConstellationFailure>(&made)) stop_on(*failure);
    if (auto* failure = std::get_if<ConstellationFailure>(&sites)) stop_on(*failure);
    const Constellation& constellation = std::get<Constellation>(made);
    const std::vector<Site>& site_list = std::get<std::vector<Site>>(sites);

    // Element sets start at the first set's epoch, shells at theirs.
    const Instant first =
        a.at.value_or(a.orbits == LinksArgs::Orbits::Shells ? a.epoch : constellation.epoch());
    // Without --steps the loop runs once, for `first` alone.
    const std::uint32_t count = a.steps.value_or(1);
    for (std::uint32_t step = 0; step < count; ++step) {
        // Each instant is computed from the first rather than from the one before, so rounding
        // does not build up over a long series. With the default 60 seconds, step 3 lies 180
        // seconds after `first`; the product is a double, so it cannot wrap as an integer would.
        const Instant t{first.unix_seconds + step * a.step_seconds};
        // What counts is whether --steps was given, not its number: --steps 1 writes into
        // OUT_DIR/step-00000, while leaving it out writes into OUT_DIR itself.
        const std::filesystem::path folder =
            a.steps ? std::filesystem::path(a.out_dir) / step_folder(step)
                    : std::filesystem::path(a.out_dir);
        // A failure at one step ends the whole run; the folders of earlier steps stay as they were
        // written.
        if (auto failure = constellation.write_link_files(t, site_list, folder, a.rules))
            stop_on(*failure);
        if (auto failure =
                constellation.write_positions_file(t, site_list, folder / "positions.csv"))
            stop_on(*failure);
    }
    return kExitSuccess;
}

}  // namespace

}  // namespace satroute
