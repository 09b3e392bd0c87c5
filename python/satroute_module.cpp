// The Python module: satroute._satroute, re-exported by the package satroute. It only converts
// between Python and the C++ library (include/satroute/satroute.h); every rule of loading and
// routing is the library's. The GIL is released while the library loads or searches, and taken
// back before any Python object is made.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "satroute/satroute.h"

namespace py = pybind11;

namespace {

// The module's exception classes, made once when the module is imported and kept for the life
// of the process (an extension module is never unloaded).
struct ExceptionTypes {
    PyObject* load_error = nullptr;
    PyObject* route_error = nullptr;
    PyObject* unknown_start = nullptr;
    PyObject* no_route = nullptr;
    PyObject* negative_link = nullptr;
};
ExceptionTypes exception_types;

PyObject* new_exception_type(py::module_& m, const char* name, PyObject* base, const char* doc) {
    const std::string qualified = std::string("satroute.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    if (type == nullptr) throw py::error_already_set();
    m.add_object(name, py::handle(type));  // the module holds a reference of its own
    return type;
}

// A path as Python shows file names: decoded with the file system's encoding, so that bytes
// that are not valid in it come back as they went in (surrogateescape).
py::str path_text(const std::filesystem::path& path) {
    const std::string& native = path.native();
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(native.data(), static_cast<Py_ssize_t>(native.size()));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

template <typename Number>
py::object optional_number(const std::optional<Number>& value) {
    if (!value) return py::none();
    return py::int_(*value);
}

const char* kind_name(satroute::LoadFailure::Kind kind) {
    using Kind = satroute::LoadFailure::Kind;
    switch (kind) {
        case Kind::Open:
            return "open";
        case Kind::Read:
            return "read";
        case Kind::InvalidUtf8:
            return "invalid_utf8";
        case Kind::FieldCount:
            return "field_count";
        case Kind::Decode:
            return "decode";
        case Kind::TooManyNodes:
            return "too_many_nodes";
        case Kind::TooManyLinks:
            return "too_many_links";
        case Kind::OutOfMemory:
            return "out_of_memory";
    }
    return "unknown";
}

// Raises `error`, an exception instance, in Python.
[[noreturn]] void raise_error(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// A file that cannot be opened is an OSError(errno, strerror, filename): Python makes it the
// subclass for the number (FileNotFoundError, PermissionError, ...). Everything else is a
// LoadError naming the file, the row and the field.
[[noreturn]] void raise_load_failure(const satroute::LoadFailure& failure) {
    // Memory ran out: Python's own MemoryError, with the library's words for where.
    if (failure.kind == satroute::LoadFailure::Kind::OutOfMemory) {
        raise_error(py::handle(PyExc_MemoryError)(failure.describe()));
    }
    const py::str path = path_text(failure.path);
    if (failure.kind == satroute::LoadFailure::Kind::Open) {
        const py::object message = py::module_::import("os").attr("strerror")(failure.os_error);
        raise_error(py::handle(PyExc_OSError)(failure.os_error, message, path));
    }
    const py::object error = py::handle(exception_types.load_error)(failure.describe());
    error.attr("role") = py::str(satroute::role_name(failure.role));
    error.attr("path") = path;
    error.attr("kind") = kind_name(failure.kind);
    error.attr("line") = optional_number(failure.line);
    error.attr("byte") = optional_number(failure.byte);
    error.attr("record") = optional_number(failure.record);
    error.attr("field") = optional_number(failure.field);
    error.attr("os_error") =
        failure.os_error != 0 ? py::object(py::int_(failure.os_error)) : py::object(py::none());
    error.attr("detail") = failure.detail;
    raise_error(error);
}

// `goal` is None for a search from a start to every node.
[[noreturn]] void raise_route_failure(const satroute::RouteFailure& failure,
                                      const std::optional<std::string>& goal) {
    using Kind = satroute::RouteFailure::Kind;
    if (failure.kind == Kind::OutOfMemory) {
        raise_error(py::handle(PyExc_MemoryError)(failure.describe()));
    }
    PyObject* type = failure.kind == Kind::UnknownStart ? exception_types.unknown_start
                     : failure.kind == Kind::NoRoute    ? exception_types.no_route
                                                        : exception_types.negative_link;
    const py::object error = py::handle(type)(failure.describe());
    error.attr("start") = failure.from;
    error.attr("goal") = goal ? py::object(py::str(*goal)) : py::object(py::none());
    if (failure.kind == Kind::NegativeLink) {
        error.attr("source") = failure.link_from;
        error.attr("target") = failure.link_to;
        error.attr("cost") = failure.link_cost;
    }
    raise_error(error);
}

// The goals of routes_from: any iterable of names, but not one name (a str is iterable too).
std::vector<std::string> goal_names(const py::iterable& goals) {
    if (py::isinstance<py::str>(goals)) {
        throw py::type_error("goals must be an iterable of names, not a single name");
    }
    std::vector<std::string> names;
    for (const py::handle goal : goals) {
        if (!py::isinstance<py::str>(goal)) throw py::type_error("every goal must be a str");
        names.push_back(goal.cast<std::string>());
    }
    return names;
}

satroute::Network load(const std::filesystem::path& gateway_file,
                       const std::filesystem::path& satellite_file,
                       const std::filesystem::path& users_file) {
    std::variant<satroute::Network, satroute::LoadFailure> loaded = [&] {
        const py::gil_scoped_release unlocked;
        return satroute::load_network(gateway_file, satellite_file, users_file);
    }();
    if (const auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        raise_load_failure(*failure);
    }
    return std::move(std::get<satroute::Network>(loaded));
}

satroute::Route route(const satroute::Network& network, const std::string& start,
                      const std::string& goal) {
    std::variant<satroute::Route, satroute::RouteFailure> found = [&] {
        const py::gil_scoped_release unlocked;
        return network.route(start, goal);
    }();
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, goal);
    }
    return std::move(std::get<satroute::Route>(found));
}

py::dict routes_from(const satroute::Network& network, const std::string& start,
                     const std::optional<py::iterable>& goals) {
    std::variant<satroute::RouteTree, satroute::RouteFailure> found;
    if (goals) {
        const std::vector<std::string> names = goal_names(*goals);
        const py::gil_scoped_release unlocked;
        found = network.routes_from(start, names);
    } else {
        const py::gil_scoped_release unlocked;
        found = network.routes_from(start);
    }
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, std::nullopt);
    }
    const auto& routes = std::get<satroute::RouteTree>(found);
    py::dict tree;  // in the order the search settled the nodes, the start first
    for (std::size_t i = 0; i < routes.size(); ++i) {
        py::str goal(std::string(routes.goal(i)));
        tree[goal] = py::cast(routes.route(i));
    }
    return tree;
}

std::vector<std::pair<std::string, double>> links(const satroute::Network& network,
                                                  const std::string& name) {
    std::optional<satroute::Node> node = network.node(name);
    if (!node) {
        PyErr_SetObject(PyExc_KeyError, py::str(name).ptr());
        throw py::error_already_set();
    }
    return std::move(node->node_neighbours);
}

std::string route_repr(const satroute::Route& route) {
    std::string text = "Route(nodes=";
    text += py::repr(py::cast(route.nodes)).cast<std::string>();
    text += ", cost=";
    text += py::repr(py::float_(route.cost)).cast<std::string>();
    return text + ")";
}

std::string network_repr(const satroute::Network& network) {
    return "<satroute.Network: " + std::to_string(network.node_count()) + " nodes, " +
           std::to_string(network.link_count()) + " links>";
}

}  // namespace

PYBIND11_MODULE(_satroute, m) {
    m.doc() = "Cheapest relay routes through a satellite network (the C++ library satroute).";

    exception_types.load_error = new_exception_type(
        m, "LoadError", PyExc_ValueError,
        "A link file has a faulty row, or reading it failed. Attributes: role, path, kind, "
        "line, byte, record, field, os_error, detail.");
    exception_types.route_error =
        new_exception_type(m, "RouteError", PyExc_Exception,
                           "No route can be given. Attributes: start, goal (None for "
                           "routes_from).");
    exception_types.unknown_start = new_exception_type(
        m, "UnknownStart", exception_types.route_error, "The start names no node.");
    exception_types.no_route =
        new_exception_type(m, "NoRoute", exception_types.route_error,
                           "The goal cannot be reached from the start, or names no node.");
    exception_types.negative_link = new_exception_type(
        m, "NegativeLink", exception_types.route_error,
        "The search met a link of negative cost. Attributes: source, target, cost.");

    py::class_<satroute::Route>(m, "Route",
                                "A route: its node names, start first and goal last, and its "
                                "total cost as the search added it.")
        .def_readonly("nodes", &satroute::Route::nodes)
        .def_readonly("cost", &satroute::Route::cost)
        .def("__repr__", &route_repr);

    py::class_<satroute::Network>(m, "Network",
                                  "A loaded network; never changes, and may be queried from "
                                  "several threads at once.")
        .def("route", &route, py::arg("start"), py::arg("goal"),
             "The cheapest route from start to goal: the command line's route.")
        .def("routes_from", &routes_from, py::arg("start"), py::arg("goals") = py::none(),
             "One search from start: {name: Route} for every node it settles, in the order "
             "it settles them, or only for the given goals that it reaches.")
        .def("links", &links, py::arg("name"),
             "The node's outgoing links, [(target, cost), ...] in load order; KeyError for a "
             "name that is no node.")
        .def("names", &satroute::Network::node_names,
             "Every node's name, in the order they were first met while loading.")
        .def_property_readonly("link_count", &satroute::Network::link_count,
                               "Number of links: the rows loaded.")
        .def("__len__", &satroute::Network::node_count)
        .def("__contains__",
             [](const satroute::Network& network, const py::object& name) {
                 return py::isinstance<py::str>(name) && network.contains(name.cast<std::string>());
             })
        .def("__repr__", &network_repr);

    m.def("load", &load, py::arg("gateway_file"), py::arg("satellite_file"), py::arg("users_file"),
          "Loads the three link files (str or os.PathLike) with the command line's rules.");

    // Every public name shows as the package's, where users import it from.
    for (const char* name : {"Route", "Network", "load"})
        m.attr(name).attr("__module__") = "satroute";
}
