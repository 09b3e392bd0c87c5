// The Python module's satellites from element sets: ElementSet, read_tle(), read_omm(),
// parse_tle(), and an element set's TEME and Earth-fixed states by the library's SGP4.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <string>
#include <variant>
#include <vector>

#include "binding.h"
#include "docstrings.inc"
#include "errors.h"

namespace satroute_python {
namespace {

// A datetime as an Instant: a naive one is taken as UTC, an aware one converted to it.
satroute::Instant instant_of(const py::handle& when) {
    const py::module_ datetime = py::module_::import("datetime");
    // This accepts subclasses of datetime, but a plain datetime.date fails. Numbers never get here
    // from state_at(), which handles them first, though the message still mentions them because
    // its caller could have passed one.
    if (!py::isinstance(when, datetime.attr("datetime")))
        throw py::type_error(std::string("an instant must be a datetime.datetime (or minutes "
                                         "since the epoch as a float), not ") +
                             Py_TYPE(when.ptr())->tp_name);
    py::object aware = py::reinterpret_borrow<py::object>(when);
    // A datetime can carry a tzinfo and still return None from utcoffset(); it counts as naive
    // too. Without this branch timestamp() would read a naive value in the machine's local time
    // zone, so results would differ between machines.
    if (aware.attr("utcoffset")().is_none()) {
        const py::object utc = datetime.attr("timezone").attr("utc");
        py::dict replacement;
        replacement["tzinfo"] = utc;
        // Only the tzinfo changes and the clock reading stays: a naive 12:00 becomes 12:00 UTC,
        // with no shift.
        aware = aware.attr("replace")(**replacement);
    }
    // For an aware datetime this subtracts the offset: 1970-01-01 02:00 at +02:00 gives 0.0.
    return satroute::Instant{aware.attr("timestamp")().cast<double>()};
}

// The reverse of instant_of(). The result is aware, so an epoch read from Python can be passed
// straight back as `when` without meeting the naive case. Python keeps microseconds, so finer
// fractions of a second are rounded.
py::object datetime_of(satroute::Instant instant) {
    const py::module_ datetime = py::module_::import("datetime");
    return datetime.attr("datetime")
        .attr("fromtimestamp")(instant.unix_seconds, datetime.attr("timezone").attr("utc"));
}

py::tuple vec(const satroute::Vec3& v) {
    return py::make_tuple(v.x, v.y, v.z);
}

enum class Frame { Teme, EarthFixed };

// The state of `set` at `when` (a datetime, or minutes since the epoch), in `frame`.
py::tuple state_at(const satroute::ElementSet& set, const py::handle& when, Frame frame) {
    // The orbit is built anew on each call and before `when` is looked at, so an element set that
    // cannot be used is reported ahead of a wrong argument. The std::get after each check relies
    // on raise_orbit_failure() throwing.
    auto made = satroute::Sgp4Orbit::make(set);
    if (auto* failure = std::get_if<satroute::OrbitFailure>(&made)) raise_orbit_failure(*failure);
    const auto& orbit = std::get<satroute::Sgp4Orbit>(made);
    std::variant<satroute::OrbitState, satroute::OrbitFailure> state;
    // Ints count as minutes as well as floats, so 90 and 90.0 both mean an hour and a half after
    // the epoch. A bool is an int in Python, so True is one minute.
    if (PyFloat_Check(when.ptr()) || PyLong_Check(when.ptr())) {
        if (frame == Frame::EarthFixed)
            throw py::type_error("earth_fixed_at() needs a datetime: the frame turns with time");
        state = orbit.teme_at(when.cast<double>());
    } else {
        const satroute::Instant instant = instant_of(when);
        state = frame == Frame::Teme ? orbit.teme_at(instant) : orbit.earth_fixed_at(instant);
    }
    // An orbit that was built without failure can still fail at a particular time, hence a second
    // check.
    if (auto* failure = std::get_if<satroute::OrbitFailure>(&state)) raise_orbit_failure(*failure);
    const auto& got = std::get<satroute::OrbitState>(state);
    return py::make_tuple(vec(got.position_km), vec(got.velocity_km_s));
}

// Shared by the file readers and parse_tle(). A failure raises and gives no partial list; an empty
// vector gives an empty list.
py::list sets_or_raise(satroute::ElementSetsOrFailure result) {
    if (auto* failure = std::get_if<satroute::OrbitFailure>(&result)) raise_orbit_failure(*failure);
    auto& sets = std::get<std::vector<satroute::ElementSet>>(result);
    py::list list(sets.size());
    // Each set is moved into an object that Python owns, so it outlives the vector, whose elements
    // are not to be used afterwards.
    for (std::size_t i = 0; i < sets.size(); ++i)
        list[i] = py::cast(std::move(sets[i]));
    return list;
}

py::list read_file(const py::handle& path,
                   satroute::ElementSetsOrFailure (*read)(const std::filesystem::path&)) {
    // The path becomes a C++ value first, so the lambda handed to released() touches no Python
    // object. The Python list is built only after released() has returned.
    const std::filesystem::path native = path_of(path);
    return sets_or_raise(released(py::none(), [&] { return read(native); }));
}

std::string set_repr(const satroute::ElementSet& set) {
    // Python's own repr() adds the quotes and escapes, so a name containing a quote or control
    // character still prints readably.
    const py::str name = text_of(set.name);
    return "ElementSet(name=" + py::repr(name).cast<std::string>() +
           ", catalog_number=" + std::to_string(set.catalog_number) + ", epoch='" +
           satroute::format_instant(set.epoch) + "')";
}

}  // namespace

void bind_orbits(py::module_& m) {
    using satroute::ElementSet;
    // No constructor is bound, so calling ElementSet() from Python is a TypeError; the functions
    // below supply instances. The attributes are read-only, and the name and epoch are converted
    // on each access.
    py::class_<ElementSet>(m, "ElementSet", docs::ElementSet)
        .def_property_readonly(
            "name", [](const ElementSet& set) { return text_of(set.name); }, docs::ElementSet_name)
        .def_readonly("catalog_number", &ElementSet::catalog_number,
                      docs::ElementSet_catalog_number)
        .def_property_readonly(
            "epoch", [](const ElementSet& set) { return datetime_of(set.epoch); },
            docs::ElementSet_epoch)
        .def_readonly("mean_motion_dot", &ElementSet::mean_motion_dot,
                      docs::ElementSet_mean_motion_dot)
        .def_readonly("mean_motion_ddot", &ElementSet::mean_motion_ddot,
                      docs::ElementSet_mean_motion_ddot)
        .def_readonly("bstar", &ElementSet::bstar, docs::ElementSet_bstar)
        .def_readonly("inclination_deg", &ElementSet::inclination_deg,
                      docs::ElementSet_inclination_deg)
        .def_readonly("raan_deg", &ElementSet::raan_deg, docs::ElementSet_raan_deg)
        .def_readonly("eccentricity", &ElementSet::eccentricity, docs::ElementSet_eccentricity)
        .def_readonly("arg_perigee_deg", &ElementSet::arg_perigee_deg,
                      docs::ElementSet_arg_perigee_deg)
        .def_readonly("mean_anomaly_deg", &ElementSet::mean_anomaly_deg,
                      docs::ElementSet_mean_anomaly_deg)
        .def_readonly("mean_motion_rev_per_day", &ElementSet::mean_motion_rev_per_day,
                      docs::ElementSet_mean_motion_rev_per_day)
        .def(
            "teme_at",
            [](const ElementSet& set, const py::object& when) {
                return state_at(set, when, Frame::Teme);
            },
            py::arg("when"), docs::ElementSet_teme_at)
        .def(
            "earth_fixed_at",
            [](const ElementSet& set, const py::object& when) {
                return state_at(set, when, Frame::EarthFixed);
            },
            py::arg("when"), docs::ElementSet_earth_fixed_at)
        .def("__repr__", &set_repr)
        .def("__reduce__",
             not_pickled<ElementSet>("an ElementSet is not pickled: pass its element set's text "
                                     "and read it again with satroute.parse_tle()"),
             docs::ElementSet___reduce__);

    m.def(
        "read_tle",
        [](const py::object& path) { return read_file(path, &satroute::read_tle_file); },
        py::arg("path"), docs::read_tle);
    m.def(
        "read_omm",
        [](const py::object& path) { return read_file(path, &satroute::read_omm_csv_file); },
        py::arg("path"), docs::read_omm);
    m.def(
        "parse_tle",
        [](const py::object& text) {
            return sets_or_raise(satroute::parse_tle(name_of(text, "text")));
        },
        py::arg("text"), docs::parse_tle);
}

}  // namespace satroute_python
