// The Python module's constellations: Shell, LinkRules, Sites, Constellation and the readers of
// sites and shells files. Conversion only: the geometry and the link rules are the library's.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding.h"
#include "docstrings.inc"
#include "satroute/constellation.h"

namespace satroute_python {
namespace {

// Converts Python arguments into constellation values, runs the library on them, and hands back
// its results as Python objects or its failures as exceptions. Arguments are converted first,
// while the GIL is held; the file readers, the writers and the position and network calls then
// mostly run through released(), and value_or_raise() unwraps what comes back. Failures that are
// not about opening or writing a file are raised as the class held here, so bind_constellation()
// has to set it before any other function runs. Constellations are pickled as plain descriptions
// and rebuilt through the library's own factories.
py::object constellation_error;  // satroute.ConstellationError

// Leaves by one of two throws: a file that cannot be opened or written becomes an OSError,
// anything else a ConstellationError carrying file, line, column and value. It makes Python
// objects, so the GIL must be held.
[[noreturn]] void raise_constellation_failure(const satroute::ConstellationFailure& failure) {
    using Kind = satroute::ConstellationFailure::Kind;
    if (failure.kind == Kind::CannotOpen || failure.kind == Kind::CannotWrite) {
        // OSError(errno, message, filename): Python makes it FileNotFoundError and the like.
        py::object error =
            failure.os_error != 0
                ? py::reinterpret_borrow<py::object>(PyExc_OSError)(
                      failure.os_error, failure.describe(), failure.file)
                : py::reinterpret_borrow<py::object>(PyExc_OSError)(failure.describe());
        // Calling OSError with an errno may give an instance of a subclass (ENOENT gives
        // FileNotFoundError), so the type is read from the instance made. With os_error 0 there is
        // no errno to choose by, and the error is a plain OSError holding only the message.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        // error_already_set takes over the Python error that is set when it is constructed, so the
        // PyErr_SetObject call has to come first.
        throw py::error_already_set();
    }
    // The exception is made as an object first, so that attributes can be hung on it before it is
    // raised.
    py::object error = constellation_error(failure.describe());
    error.attr("file") =
        failure.file.empty() ? py::object(py::none()) : py::object(py::str(failure.file));
    error.attr("line") =
        failure.line == 0 ? py::object(py::none()) : py::object(py::int_(failure.line));
    error.attr("column") =
        failure.column.empty() ? py::object(py::none()) : py::object(py::str(failure.column));
    error.attr("value") =
        failure.value.empty() ? py::object(py::none()) : py::object(py::str(failure.value));
    // The finished instance is set as the error's value, not just its message, so the four
    // attributes reach the except clause.
    PyErr_SetObject(constellation_error.ptr(), error.ptr());
    throw py::error_already_set();
}

// Unwraps a library result by moving the value out, hence the rvalue parameter. On failure it
// builds a Python exception, so it is called outside the lambda given to released(), once the GIL
// is back.
template <typename T>
T value_or_raise(std::variant<T, satroute::ConstellationFailure>&& made) {
    // get_if gives null when the variant holds a T. The raising function never returns, so
    // std::get below is reached only with a T inside and cannot throw.
    if (auto* failure = std::get_if<satroute::ConstellationFailure>(&made))
        raise_constellation_failure(*failure);
    return std::move(std::get<T>(made));
}

// An instant from Python: a datetime (a naive one taken as UTC).
satroute::Instant instant_of(const py::handle& t, const char* what) {
    // After the first import this is only a lookup in sys.modules. The isinstance test accepts
    // subclasses of datetime but refuses a plain date, which has no time of day.
    const py::module_ datetime = py::module_::import("datetime");
    if (!py::isinstance(t, datetime.attr("datetime")))
        throw py::type_error(std::string(what) + " must be a datetime.datetime (UTC; a naive one " +
                             "is taken as UTC), not " +
                             std::string(py::str(t.get_type().attr("__name__"))));
    py::object aware = py::reinterpret_borrow<py::object>(t);
    // timestamp() reads a naive datetime as local time, so without this step the result would
    // depend on the machine's time zone. An aware one keeps its offset: 12:00+02:00 gives the same
    // instant as 10:00 UTC. replace() returns a new object, so the caller's datetime is unchanged.
    if (aware.attr("tzinfo").is_none())
        aware = aware.attr("replace")(py::arg("tzinfo") = datetime.attr("timezone").attr("utc"));
    // Seconds since 1970 as a double. For present dates neighbouring doubles lie about 0.24
    // microseconds apart, finer than datetime's own microsecond.
    return {aware.attr("timestamp")().cast<double>()};
}

// A type of its own around the vector, so that Python holds one bound object. A bare vector would
// be copied to and from a Python list by pybind11/stl.h at each call.
struct Sites {
    std::vector<satroute::Site> sites;
};

// The sites a call takes: a Sites value, or None for none.
const std::vector<satroute::Site>& sites_of(const std::optional<Sites>& sites) {
    // Static because a reference to it is returned and has to outlive this function. When sites
    // are given, the reference points into the caller's optional instead, and is good only as long
    // as that is.
    static const std::vector<satroute::Site> none;
    return sites ? sites->sites : none;
}

// The counts come in as long long, wider than the fields they fill, so that negative and too large
// numbers reach the check below and get a ValueError naming the argument.
satroute::WalkerShell make_shell(double altitude_km, double inclination_deg, long long planes,
                                 long long per_plane, long long phasing, double spread_deg,
                                 const std::optional<std::string>& name, double raan_offset_deg) {
    auto count = [](long long v, const char* what) {
        // The 32-bit limit is widened to long long for the comparison, so nothing wraps: -1 and
        // 4294967296 are refused, 0 and 4294967295 pass. Without the check, the cast would turn
        // 4294967296 into 0.
        if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
            throw py::value_error(std::string(what) +
                                  " must be a whole number from 0 to 4294967295, not " +
                                  std::to_string(v));
        return static_cast<std::uint32_t>(v);
    };
    satroute::WalkerShell shell;
    shell.altitude_km = altitude_km;
    shell.inclination_deg = inclination_deg;
    shell.planes = count(planes, "planes");
    shell.per_plane = count(per_plane, "per_plane");
    shell.phasing = count(phasing, "phasing");
    shell.spread_deg = spread_deg;
    // None and "" end up as the same empty name, which the name property, the repr and the pickle
    // all treat as no name.
    shell.name = name.value_or("");
    shell.raan_offset_deg = raan_offset_deg;
    return shell;
}

// Written as a constructor call with the keyword names of Shell's __init__. Floats go through
// Python's repr, which gives the shortest text that reads back to the same number, where
// std::to_string would cut at six decimals. Shell(550, 53, 72, 22) shows altitude_km=550.0,
// planes=72, phasing=0 and spread_deg=360.0, and leaves out the unset name and the zero offset.
std::string shell_repr(const satroute::WalkerShell& s) {
    std::string out =
        "Shell(altitude_km=" + py::repr(py::float_(s.altitude_km)).cast<std::string>() +
        ", inclination_deg=" + py::repr(py::float_(s.inclination_deg)).cast<std::string>() +
        ", planes=" + std::to_string(s.planes) + ", per_plane=" + std::to_string(s.per_plane) +
        ", phasing=" + std::to_string(s.phasing) +
        ", spread_deg=" + py::repr(py::float_(s.spread_deg)).cast<std::string>();
    // Python's repr adds the quotes and escapes, so a name that itself contains a quote still
    // gives valid Python text.
    if (!s.name.empty()) out += ", name=" + py::repr(py::str(s.name)).cast<std::string>();
    if (s.raan_offset_deg != 0.0)
        out += ", raan_offset_deg=" + py::repr(py::float_(s.raan_offset_deg)).cast<std::string>();
    return out + ")";
}

// Turns the words used in Python into the library's enums and raises ValueError for any other
// word. Unpickling comes through here too, so the words written by constellation_state() must stay
// among those accepted.
satroute::WalkerOptions walker_options(bool j2, const std::string& earth, double sphere_radius_km,
                                       const std::string& frame) {
    satroute::WalkerOptions options;
    options.model =
        j2 ? satroute::WalkerOptions::Model::J2 : satroute::WalkerOptions::Model::TwoBody;
    if (earth == "wgs84")
        options.earth.shape = satroute::EarthModel::Shape::Wgs84;
    else if (earth == "sphere")
        options.earth.shape = satroute::EarthModel::Shape::Sphere;
    else
        throw py::value_error("earth must be \"wgs84\" or \"sphere\", not \"" + earth + "\"");
    // Stored for either shape, so a radius given along with "wgs84" is still there when the
    // constellation is pickled.
    options.earth.sphere_radius_km = sphere_radius_km;
    if (frame == "sidereal")
        options.frame = satroute::WalkerOptions::Frame::Sidereal;
    else if (frame == "epoch")
        options.frame = satroute::WalkerOptions::Frame::EpochAligned;
    else
        throw py::value_error("frame must be \"sidereal\" or \"epoch\", not \"" + frame + "\"");
    return options;
}

// Runs with the GIL held throughout. C++ does not fix the order in which arguments are evaluated,
// so when both the epoch and an option are wrong, either error may be the one raised.
satroute::Constellation walker(const std::vector<satroute::WalkerShell>& shells,
                               const py::object& epoch, bool j2, const std::string& earth,
                               double sphere_radius_km, const std::string& frame) {
    return value_or_raise(satroute::Constellation::walker(
        shells, instant_of(epoch, "epoch"), walker_options(j2, earth, sphere_radius_km, frame)));
}

// None in Python means the library's own defaults, while LinkRules() takes the defaults listed in
// bind_constellation(). A default changed in one place has to be changed in the other for the two
// to keep meaning the same.
const satroute::LinkRules& rules_or_default(const std::optional<satroute::LinkRules>& rules) {
    static const satroute::LinkRules defaults;
    return rules ? *rules : defaults;
}

// The cost text and the time are settled before the GIL is let go, because turning them into C++
// values may touch Python objects or raise. The cost is checked first, so its error wins when both
// are wrong.
satroute::Network network_at(const satroute::Constellation& c, const py::object& t,
                             const Sites& sites, const std::optional<satroute::LinkRules>& rules,
                             const std::string& cost) {
    auto parsed = satroute::parse_cost_rule(cost);
    if (auto* message = std::get_if<std::string>(&parsed)) throw py::value_error(*message);
    // A reference into the local variant, not a copy; the variant lives to the end of the
    // function, past the call that uses the rule.
    const satroute::CostRule& rule = std::get<satroute::CostRule>(parsed);
    const satroute::Instant at = instant_of(t, "t");
    // The empty handle says there is no Network to keep alive. The lambda captures by reference,
    // which holds because released() returns only after the call is done, and it touches C++
    // values only, as it must without the GIL.
    auto made = released(
        py::handle(), [&] { return c.network_at(at, sites.sites, rules_or_default(rules), rule); });
    return value_or_raise(std::move(made));
}

// Time and folder are converted up front, since both conversions use Python objects. The library's
// result is empty on success; a failure is raised only after released() has taken the GIL back.
void write_link_files(const satroute::Constellation& c, const py::object& t, const Sites& sites,
                      const py::object& folder, const std::optional<satroute::LinkRules>& rules) {
    const satroute::Instant at = instant_of(t, "t");
    const std::filesystem::path path = path_of(folder);
    auto failure = released(py::handle(), [&] {
        return c.write_link_files(at, sites.sites, path, rules_or_default(rules));
    });
    if (failure) raise_constellation_failure(*failure);
}

// Sites may be None here, but the binding gives the argument no default, so the caller has to pass
// None explicitly to write the positions without sites.
void write_positions(const satroute::Constellation& c, const py::object& t,
                     const std::optional<Sites>& sites, const py::object& file) {
    const satroute::Instant at = instant_of(t, "t");
    const std::filesystem::path path = path_of(file);
    // Refers either to the function's own argument or to the static empty list, and both outlast
    // the released call.
    const std::vector<satroute::Site>& list = sites_of(sites);
    auto failure = released(py::handle(), [&] { return c.write_positions_file(at, list, path); });
    if (failure) raise_constellation_failure(*failure);
}

// Gives columns, not rows: eight lists of equal length, where index k in each belongs to the same
// node.
py::dict positions(const satroute::Constellation& c, const py::object& t,
                   const std::optional<Sites>& sites) {
    const satroute::Instant at = instant_of(t, "t");
    const std::vector<satroute::Site>& list = sites_of(sites);
    // The geometry is worked out in C++ rows without the GIL. The lists can only be filled
    // afterwards, with the GIL held, so the work is split into two phases.
    std::vector<satroute::NodePosition> rows =
        released(py::handle(), [&] { return c.positions(at, list); });
    py::list node, role, lat, lon, alt, x, y, z;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Outside released() no one else looks for signals, so Ctrl-C during this loop is noticed
        // here, first at k = 4095, then at 8191. The exception leaves before the dict exists, so
        // no partly filled result is returned.
        check_signals(k);
        const satroute::NodePosition& p = rows[k];
        node.append(text_of(p.name));
        role.append(py::str(std::string(satroute::position_role_name(p.role))));
        lat.append(p.lat_deg);
        lon.append(p.lon_deg);
        alt.append(p.alt_km);
        x.append(p.earth_fixed_km.x);
        y.append(p.earth_fixed_km.y);
        z.append(p.earth_fixed_km.z);
    }
    // A Python dict keeps insertion order, so these lines also fix the order of the columns a
    // caller sees when iterating.
    py::dict out;
    out["node"] = node;
    out["role"] = role;
    out["lat_deg"] = lat;
    out["lon_deg"] = lon;
    out["alt_km"] = alt;
    out["x_km"] = x;
    out["y_km"] = y;
    out["z_km"] = z;
    return out;
}

// The way back from walker_options(): a shape added there needs its word here as well, because
// everything but Sphere is called "wgs84".
const char* earth_name(const satroute::Constellation& c) {
    return c.options().earth.shape == satroute::EarthModel::Shape::Sphere ? "sphere" : "wgs84";
}

// Borrows walker_options() for its check of the word and its error message. The other two
// arguments are just valid fillers, dropped along with the rest of the options.
satroute::EarthModel earth_model(const std::string& earth, double sphere_radius_km) {
    return walker_options(false, earth, sphere_radius_km, "sidereal").earth;
}

// The path and the earth model are settled before the library is called, so a misspelt earth
// raises ValueError without the file being opened. Reading and parsing then run without the GIL,
// and the result is unwrapped once it is held again.
satroute::Constellation from_tle(const py::object& path, const std::string& earth,
                                 double sphere_radius_km) {
    const std::filesystem::path file = path_of(path);
    const satroute::EarthModel model = earth_model(earth, sphere_radius_km);
    return value_or_raise(
        released(py::handle(), [&] { return satroute::Constellation::from_tle(file, model); }));
}

// Keeps the same order as from_tle(): conversions that may raise come first, then the read without
// the GIL, then the unwrapping.
satroute::Constellation from_omm(const py::object& path, const std::string& earth,
                                 double sphere_radius_km) {
    const std::filesystem::path file = path_of(path);
    const satroute::EarthModel model = earth_model(earth, sphere_radius_km);
    return value_or_raise(
        released(py::handle(), [&] { return satroute::Constellation::from_omm(file, model); }));
}

// pybind11 has already copied the Python sequence into a C++ vector by the time this runs. Unlike
// the two file readers, it keeps the GIL for the whole call.
satroute::Constellation from_element_sets(const std::vector<satroute::ElementSet>& sets,
                                          const std::string& earth, double sphere_radius_km) {
    const satroute::EarthModel model = earth_model(earth, sphere_radius_km);
    return value_or_raise(satroute::Constellation::from_element_sets(sets, model));
}

// The positions in this tuple are the pickle format: element_set_of() reads them back by index. A
// field that is added or moved has to change in both functions, along with the count checked
// there.
py::tuple element_set_state(const satroute::ElementSet& e) {
    return py::make_tuple(e.name, e.catalog_number, e.epoch.unix_seconds, e.mean_motion_dot,
                          e.mean_motion_ddot, e.bstar, e.inclination_deg, e.raan_deg,
                          e.eccentricity, e.arg_perigee_deg, e.mean_anomaly_deg,
                          e.mean_motion_rev_per_day);
}

satroute::ElementSet element_set_of(const py::handle& state) {
    const auto t = py::reinterpret_borrow<py::tuple>(state);
    // Checked before any index is read, so a state with more or fewer fields is refused with a
    // clear message instead of being misread.
    if (t.size() != 12) throw py::value_error("not a pickled satroute.Constellation");
    satroute::ElementSet e;
    e.name = t[0].cast<std::string>();
    e.catalog_number = t[1].cast<std::uint32_t>();
    e.epoch.unix_seconds = t[2].cast<double>();
    e.mean_motion_dot = t[3].cast<double>();
    e.mean_motion_ddot = t[4].cast<double>();
    e.bstar = t[5].cast<double>();
    e.inclination_deg = t[6].cast<double>();
    e.raan_deg = t[7].cast<double>();
    e.eccentricity = t[8].cast<double>();
    e.arg_perigee_deg = t[9].cast<double>();
    e.mean_anomaly_deg = t[10].cast<double>();
    e.mean_motion_rev_per_day = t[11].cast<double>();
    return e;
}

// Pickled as its description: the shells or element sets, the epoch and the options.
py::tuple constellation_state(const satroute::Constellation& c) {
    // Shells go in as Shell objects and are pickled by their own __reduce__, while element sets
    // are flattened to plain tuples. Both lists are always written, and loading looks at the
    // second to tell which kind of constellation it was.
    py::list shells;
    for (const satroute::WalkerShell& s : c.shells())
        shells.append(py::cast(s));
    py::list sets;
    for (const satroute::ElementSet& e : c.element_sets())
        sets.append(element_set_state(e));
    // Seven entries in a fixed order that constellation_from_state() reads by index. The epoch
    // goes in as the raw double, so it comes back exactly, without a detour through datetime.
    return py::make_tuple(
        shells, sets, c.epoch().unix_seconds,
        c.options().model == satroute::WalkerOptions::Model::J2, earth_name(c),
        c.options().earth.sphere_radius_km,
        c.options().frame == satroute::WalkerOptions::Frame::EpochAligned ? "epoch" : "sidereal");
}

// Rebuilds through the same library factories as a fresh constellation, so a state they refuse
// raises here instead of giving a half-made object.
satroute::Constellation constellation_from_state(const py::tuple& state) {
    if (state.size() != 7) throw py::value_error("not a pickled satroute.Constellation");
    const auto shells = state[0].cast<std::vector<satroute::WalkerShell>>();
    // Read for both kinds, though element sets use only the earth part, so the earth and frame
    // words must be valid in either case.
    const satroute::WalkerOptions options =
        walker_options(state[3].cast<bool>(), state[4].cast<std::string>(), state[5].cast<double>(),
                       state[6].cast<std::string>());
    const auto sets = py::reinterpret_borrow<py::list>(state[1]);
    // A non-empty list of element sets decides the kind. On this path the pickled epoch, j2 flag
    // and frame are not used; otherwise the shells, epoch and full options go to walker().
    if (!sets.empty()) {
        std::vector<satroute::ElementSet> elements;
        for (const py::handle set : sets)
            elements.push_back(element_set_of(set));
        return value_or_raise(satroute::Constellation::from_element_sets(elements, options.earth));
    }
    return value_or_raise(
        satroute::Constellation::walker(shells, {state[2].cast<double>()}, options));
}

// The text is already in memory, so it is parsed with the GIL held; read_sites() lets go of it
// because it waits on a file.
Sites parse_sites_text(const std::string& text, const std::string& name) {
    return {value_or_raise(satroute::parse_sites(text, name))};
}

// path_of() works on Python objects and may raise, so it runs before the GIL is released.
Sites read_sites(const py::object& path) {
    const std::filesystem::path file = path_of(path);
    return {
        value_or_raise(released(py::handle(), [&] { return satroute::read_sites_file(file); }))};
}

// Gives a bare vector, which Python receives as a list of Shell objects that can go straight into
// Constellation.walker(). This reader holds the GIL throughout.
std::vector<satroute::WalkerShell> read_shells(const py::object& path) {
    const std::filesystem::path file = path_of(path);
    return value_or_raise(satroute::read_shells_file(file));
}

}  // namespace

// Shell, LinkRules and Sites are registered before Constellation, whose methods take them.
// pybind11 writes signature texts at registration, and a class not yet known would show up there
// under its C++ name.
void bind_constellation(py::module_& m) {
    // The call returns a new reference, so it is stolen, not borrowed, or the class would carry
    // one count too many. ValueError is the base, so code that catches ValueError catches these
    // failures too.
    constellation_error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "satroute.ConstellationError", docs::ConstellationError, PyExc_ValueError, nullptr));
    m.attr("ConstellationError") = constellation_error;

    // The fields are read-only, so a Shell keeps the values that its constructor checked.
    py::class_<satroute::WalkerShell>(m, "Shell", docs::Shell)
        .def(py::init(&make_shell), py::arg("altitude_km"), py::arg("inclination_deg"),
             py::arg("planes"), py::arg("per_plane"), py::arg("phasing") = 0,
             py::arg("spread_deg") = 360.0, py::arg("name") = py::none(),
             py::arg("raan_offset_deg") = 0.0, docs::Shell___init__)
        .def_readonly("altitude_km", &satroute::WalkerShell::altitude_km)
        .def_readonly("inclination_deg", &satroute::WalkerShell::inclination_deg)
        .def_readonly("planes", &satroute::WalkerShell::planes)
        .def_readonly("per_plane", &satroute::WalkerShell::per_plane)
        .def_readonly("phasing", &satroute::WalkerShell::phasing)
        .def_readonly("spread_deg", &satroute::WalkerShell::spread_deg)
        .def_readonly("raan_offset_deg", &satroute::WalkerShell::raan_offset_deg)
        .def_property_readonly("name",
                               [](const satroute::WalkerShell& s) -> py::object {
                                   // Mirrors the constructor, where None and "" both give an
                                   // unnamed shell.
                                   if (s.name.empty()) return py::none();
                                   return py::str(s.name);
                               })
        .def("__eq__",
             [](const satroute::WalkerShell& a, const py::object& other) -> py::object {
                 // The parameter is a plain object so that any operand gets this far.
                 // NotImplemented lets Python ask the other operand and then fall back to
                 // identity, so shell == 5 is False and not a TypeError.
                 if (!py::isinstance<satroute::WalkerShell>(other))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 const auto& b = other.cast<const satroute::WalkerShell&>();
                 // Numbers are compared exactly, with no tolerance: inclinations 53.0 and
                 // 53.0000001 make different shells, and a shell holding a NaN is not equal even
                 // to itself.
                 return py::bool_(a.name == b.name && a.altitude_km == b.altitude_km &&
                                  a.inclination_deg == b.inclination_deg && a.planes == b.planes &&
                                  a.per_plane == b.per_plane && a.phasing == b.phasing &&
                                  a.spread_deg == b.spread_deg &&
                                  a.raan_offset_deg == b.raan_offset_deg);
             })
        .def("__reduce__",
             [](const satroute::WalkerShell& s) {
                 // Pickle calls satroute.Shell with this tuple, by position, so its order must
                 // follow the parameters of make_shell(). Loading thus runs the constructor's
                 // checks again.
                 return py::make_tuple(py::module_::import("satroute").attr("Shell"),
                                       py::make_tuple(s.altitude_km, s.inclination_deg, s.planes,
                                                      s.per_plane, s.phasing, s.spread_deg,
                                                      s.name.empty() ? py::object(py::none())
                                                                     : py::object(py::str(s.name)),
                                                      s.raan_offset_deg));
             })
        .def("__repr__", &shell_repr);

    py::class_<satroute::LinkRules>(m, "LinkRules", docs::LinkRules)
        .def(py::init([](double min_elevation_deg, std::uint32_t max_ground_links,
                         double max_ground_range_km, bool grid_links, bool seam_links,
                         bool cross_shell_links, double atmosphere_margin_km,
                         double max_grid_range_km, double max_cross_shell_range_km) {
                 // pybind11 pairs the py::arg names below with the lambda's parameters by
                 // position. Several neighbours share a type, so swapping two of them in only one
                 // list would still compile and quietly exchange their values.
                 satroute::LinkRules r;
                 r.min_elevation_deg = min_elevation_deg;
                 r.max_ground_links = max_ground_links;
                 r.max_ground_range_km = max_ground_range_km;
                 r.grid_links = grid_links;
                 r.seam_links = seam_links;
                 r.cross_shell_links = cross_shell_links;
                 r.atmosphere_margin_km = atmosphere_margin_km;
                 r.max_grid_range_km = max_grid_range_km;
                 r.max_cross_shell_range_km = max_cross_shell_range_km;
                 // Written as the negation of the valid range so that NaN, which fails every
                 // comparison, is refused too. Exactly -90 and 90 are allowed.
                 if (!(r.min_elevation_deg >= -90.0 && r.min_elevation_deg <= 90.0))
                     throw py::value_error("min_elevation_deg must be between -90 and 90");
                 // The ranges are tested for NaN only, since infinity is a valid value meaning no
                 // limit and is the default for ground links. The negated test on the margin
                 // refuses both NaN and negative numbers.
                 if (!(r.atmosphere_margin_km >= 0.0) || std::isnan(r.max_ground_range_km) ||
                     std::isnan(r.max_grid_range_km) || std::isnan(r.max_cross_shell_range_km))
                     throw py::value_error(
                         "atmosphere_margin_km must be 0 or more, and the ranges numbers");
                 return r;
             }),
             py::kw_only(), py::arg("min_elevation_deg") = 25.0, py::arg("max_ground_links") = 0,
             py::arg("max_ground_range_km") = std::numeric_limits<double>::infinity(),
             py::arg("grid_links") = true, py::arg("seam_links") = true,
             py::arg("cross_shell_links") = true, py::arg("atmosphere_margin_km") = 80.0,
             py::arg("max_grid_range_km") = 5000.0, py::arg("max_cross_shell_range_km") = 5000.0,
             docs::LinkRules___init__)
        .def_readonly("min_elevation_deg", &satroute::LinkRules::min_elevation_deg)
        .def_readonly("max_ground_links", &satroute::LinkRules::max_ground_links)
        .def_readonly("max_ground_range_km", &satroute::LinkRules::max_ground_range_km)
        .def_readonly("grid_links", &satroute::LinkRules::grid_links)
        .def_readonly("seam_links", &satroute::LinkRules::seam_links)
        .def_readonly("cross_shell_links", &satroute::LinkRules::cross_shell_links)
        .def_readonly("atmosphere_margin_km", &satroute::LinkRules::atmosphere_margin_km)
        .def_readonly("max_grid_range_km", &satroute::LinkRules::max_grid_range_km)
        .def_readonly("max_cross_shell_range_km", &satroute::LinkRules::max_cross_shell_range_km)
        .def("__repr__", [](const satroute::LinkRules& r) {
            // Python's repr shows an unlimited range as inf, and the second helper spells booleans
            // the Python way, where C++ would print 1 and 0.
            auto f = [](double v) { return py::repr(py::float_(v)).cast<std::string>(); };
            auto b = [](bool v) { return std::string(v ? "True" : "False"); };
            return "LinkRules(min_elevation_deg=" + f(r.min_elevation_deg) +
                   ", max_ground_links=" + std::to_string(r.max_ground_links) +
                   ", max_ground_range_km=" + f(r.max_ground_range_km) +
                   ", grid_links=" + b(r.grid_links) + ", seam_links=" + b(r.seam_links) +
                   ", cross_shell_links=" + b(r.cross_shell_links) +
                   ", atmosphere_margin_km=" + f(r.atmosphere_margin_km) +
                   ", max_grid_range_km=" + f(r.max_grid_range_km) +
                   ", max_cross_shell_range_km=" + f(r.max_cross_shell_range_km) + ")";
        });

    // No constructor is bound, so Python code gets its Sites from _parse_sites() and
    // _read_sites().
    py::class_<Sites>(m, "Sites", docs::Sites)
        .def(
            "__len__", [](const Sites& s) { return s.sites.size(); }, docs::Sites___len__)
        .def(
            "names",
            [](const Sites& s) {
                // Builds a new list at each call, in the stored order of the sites; changing that
                // list does not affect the Sites.
                py::list out;
                for (const satroute::Site& site : s.sites)
                    out.append(text_of(site.name));
                return out;
            },
            docs::Sites_names)
        .def(
            "gateways",
            [](const Sites& s) {
                py::list out;
                for (const satroute::Site& site : s.sites)
                    if (site.role == satroute::Site::Role::Gateway) out.append(text_of(site.name));
                return out;
            },
            docs::Sites_gateways)
        .def(
            "users",
            [](const Sites& s) {
                py::list out;
                for (const satroute::Site& site : s.sites)
                    if (site.role == satroute::Site::Role::User) out.append(text_of(site.name));
                return out;
            },
            docs::Sites_users)
        .def("__repr__", [](const Sites& s) {
            return "<satroute.Sites of " + std::to_string(s.sites.size()) + ">";
        });

    // Has no __init__ either: instances come from the static factories or from unpickling. The
    // options of the factories are keyword-only, and the earth defaults are repeated in each, so a
    // change has to be made in all four.
    py::class_<satroute::Constellation>(m, "Constellation", docs::Constellation)
        .def_static("walker", &walker, py::arg("shells"), py::arg("epoch"), py::kw_only(),
                    py::arg("j2") = false, py::arg("earth") = "wgs84",
                    py::arg("sphere_radius_km") = 6371.0, py::arg("frame") = "sidereal",
                    docs::Constellation_walker)
        .def_static("from_tle", &from_tle, py::arg("path"), py::kw_only(),
                    py::arg("earth") = "wgs84", py::arg("sphere_radius_km") = 6371.0,
                    docs::Constellation_from_tle)
        .def_static("from_omm", &from_omm, py::arg("path"), py::kw_only(),
                    py::arg("earth") = "wgs84", py::arg("sphere_radius_km") = 6371.0,
                    docs::Constellation_from_omm)
        .def_static("from_element_sets", &from_element_sets, py::arg("sets"), py::kw_only(),
                    py::arg("earth") = "wgs84", py::arg("sphere_radius_km") = 6371.0,
                    docs::Constellation_from_element_sets)
        .def("__len__", &satroute::Constellation::size, docs::Constellation___len__)
        .def("names", &satroute::Constellation::names, docs::Constellation_names)
        .def_property_readonly("shells", &satroute::Constellation::shells,
                               docs::Constellation_shells)
        .def("network_at", &network_at, py::arg("t"), py::arg("sites"),
             py::arg("rules") = py::none(), py::arg("cost") = "weighted",
             docs::Constellation_network_at)
        .def("positions", &positions, py::arg("t"), py::arg("sites") = py::none(),
             docs::Constellation_positions)
        .def("write_link_files", &write_link_files, py::arg("t"), py::arg("sites"),
             py::arg("folder"), py::arg("rules") = py::none(), docs::Constellation_write_link_files)
        .def("write_positions", &write_positions, py::arg("t"), py::arg("sites"), py::arg("path"),
             docs::Constellation_write_positions)
        .def(py::pickle(&constellation_state, &constellation_from_state))
        .def("__repr__", [](const satroute::Constellation& c) {
            // A constellation made from element sets is told apart by having no shells, so the
            // text does not give a shell count for it.
            if (c.shells().empty())
                return "<satroute.Constellation of " + std::to_string(c.size()) +
                       " satellites of element sets>";
            return "<satroute.Constellation of " + std::to_string(c.size()) + " satellites in " +
                   std::to_string(c.shells().size()) + " shells>";
        });

    // By Python convention the underscore marks this function and the next as internal to the
    // package, while read_shells() is part of the public interface.
    m.def("_parse_sites", &parse_sites_text, py::arg("text"), py::arg("name"));
    m.def("_read_sites", &read_sites, py::arg("path"));
    m.def("read_shells", &read_shells, py::arg("path"), docs::read_shells);
}

}  // namespace satroute_python
