// The Python module: satroute._satroute, re-exported by the package satroute. It only converts
// between Python and the C++ library (include/satroute/satroute.h); every rule of loading and
// routing is the library's. The GIL is released while the library loads or searches, and taken
// back before any Python object is made.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    PyObject* unknown_goal = nullptr;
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

// The interpreter's main thread, the only one whose calls can see a signal (Python runs its
// signal handlers there).
unsigned long main_thread_ident = 0;

// Whether the interpreter is shutting down; needs no GIL.
bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Runs `call`, a library call (which gives its failures as values), without the GIL, so that
// other threads run meanwhile; `user` (the network searched, if any) is kept alive meanwhile. On
// the main thread the call is cut short by a signal whose handler raises (Ctrl-C:
// KeyboardInterrupt): the handlers are run about every 50 ms of its work, and that exception is
// raised once the call has ended.
//
// At interpreter exit, Python ends a daemon thread that asks for the GIL back with a forced
// unwind, which aborts the process when it leaves a destructor that may not throw (a GIL guard's)
// and which frees nothing that matters. Such a thread, its call done, waits instead until the
// process ends, and keeps its reference to the network, which exit then does not free under the
// other threads still searching it. (Should the exit begin just after that check, the GIL is
// taken back by a plain call, not a guard's destructor, so the unwind does not abort.)
template <typename Call>
auto released(const py::handle& user, Call&& call) -> decltype(call()) {
    std::optional<satroute::InterruptCheck> check;
    PyThreadState* state = nullptr;
    if (PyThread_get_thread_ident() == main_thread_ident) {
        check.emplace([&state] {
            PyEval_RestoreThread(state);
            const bool raised = PyErr_CheckSignals() != 0;
            state = PyEval_SaveThread();
            return raised;
        });
    }
    PyObject* const kept = user.ptr();
    Py_XINCREF(kept);
    state = PyEval_SaveThread();
    std::optional<decltype(call())> result;
    try {
        result.emplace(call());
    } catch (...) {
        PyEval_RestoreThread(state);
        Py_XDECREF(kept);
        throw;
    }
    if (finalizing()) {
        for (;;)
            ::pause();
    }
    PyEval_RestoreThread(state);
    Py_XDECREF(kept);
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();  // a signal's exception
    return std::move(*result);
}

// The Python object that holds `network`.
py::object owner_of(const satroute::Network& network) {
    return py::cast(&network, py::return_value_policy::reference);
}

// A node name from Python: a str, as UTF-8. A str that has no UTF-8 form (a lone surrogate)
// raises UnicodeEncodeError; anything else, bytes included, TypeError.
std::string name_of(const py::handle& name, const char* what) {
    if (!PyUnicode_Check(name.ptr())) {
        throw py::type_error(std::string(what) + " must be a str, not " +
                             Py_TYPE(name.ptr())->tp_name);
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) throw py::error_already_set();
    return std::string(text, static_cast<std::size_t>(size));
}

// A path from Python as open() takes one: str, bytes or os.PathLike (whose __fspath__ errors
// are raised as they are); a str is encoded as Python encodes file names.
std::filesystem::path path_of(const py::handle& path) {
    const py::object fspath = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
    if (!fspath) throw py::error_already_set();
    py::object bytes = fspath;
    if (PyUnicode_Check(fspath.ptr())) {
        bytes = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(fspath.ptr()));
        if (!bytes) throw py::error_already_set();
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw py::error_already_set();
    const std::string native(data, static_cast<std::size_t>(size));
    if (native.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return std::filesystem::path(native);
}

// Raises MemoryError with `what` when the Python error set is a MemoryError (Python's own are
// raised without a message); otherwise lets the error go on as it is.
[[noreturn]] void raise_with_memory_message(py::error_already_set& error, const std::string& what) {
    if (!error.matches(PyExc_MemoryError)) throw;
    PyErr_SetString(PyExc_MemoryError, what.c_str());
    throw py::error_already_set();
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
    PyObject* type = failure.kind == Kind::UnknownStart  ? exception_types.unknown_start
                     : failure.kind == Kind::NoRoute     ? exception_types.no_route
                     : failure.kind == Kind::UnknownGoal ? exception_types.unknown_goal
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
    for (const py::handle goal : goals)
        names.push_back(name_of(goal, "every goal"));
    return names;
}

satroute::Network load(const py::object& gateway_file, const py::object& satellite_file,
                       const py::object& users_file) {
    const std::filesystem::path gateway_path = path_of(gateway_file);
    const std::filesystem::path satellite_path = path_of(satellite_file);
    const std::filesystem::path users_path = path_of(users_file);
    std::variant<satroute::Network, satroute::LoadFailure> loaded = released(py::handle(), [&] {
        return satroute::load_network(gateway_path, satellite_path, users_path);
    });
    if (const auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        raise_load_failure(*failure);
    }
    return std::move(std::get<satroute::Network>(loaded));
}

// The names of an Avoid: any iterable of str, but not one str.
std::vector<std::string> avoided_nodes(const py::iterable& nodes) {
    if (py::isinstance<py::str>(nodes)) {
        throw py::type_error("nodes must be an iterable of names, not a single name");
    }
    std::vector<std::string> names;
    for (const py::handle node : nodes)
        names.push_back(name_of(node, "every node"));
    return names;
}

std::vector<std::pair<std::string, std::string>> avoided_links(const py::iterable& links) {
    if (py::isinstance<py::str>(links)) {
        throw py::type_error("links must be an iterable of (source, target) pairs");
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const py::handle link : links) {
        if (!py::isinstance<py::iterable>(link) || py::isinstance<py::str>(link)) {
            throw py::type_error("every link must be a (source, target) pair of str");
        }
        const py::tuple pair = py::tuple(py::reinterpret_borrow<py::iterable>(link));
        if (pair.size() != 2) {
            throw py::type_error("every link must be a (source, target) pair of str");
        }
        pairs.emplace_back(name_of(pair[0], "a link's source"),
                           name_of(pair[1], "a link's target"));
    }
    return pairs;
}

const satroute::Avoid& avoid_or_none(const std::optional<satroute::Avoid>& avoid) {
    static const satroute::Avoid nothing;
    return avoid ? *avoid : nothing;
}

std::string avoid_repr(const satroute::Avoid& avoid) {
    py::list links;
    for (const auto& [source, target] : avoid.links)
        links.append(py::make_tuple(source, target));
    return "Avoid(nodes=" + py::repr(py::tuple(py::cast(avoid.nodes))).cast<std::string>() +
           ", links=" + py::repr(py::tuple(links)).cast<std::string>() + ")";
}

satroute::Route route(const satroute::Network& network, const py::object& start_name,
                      const py::object& goal_name, const std::optional<satroute::Avoid>& avoid) {
    const std::string start = name_of(start_name, "start");
    const std::string goal = name_of(goal_name, "goal");
    std::variant<satroute::Route, satroute::RouteFailure> found = released(
        owner_of(network), [&] { return network.route(start, goal, avoid_or_none(avoid)); });
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, goal);
    }
    return std::move(std::get<satroute::Route>(found));
}

// A name as a str. Python's own errors (MemoryError) are raised as such, where pybind11's
// constructors would make them a RuntimeError.
py::str text_of(const std::string& name) {
    PyObject* text =
        PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), nullptr);
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// A route's names as a list; a MemoryError says what it was making.
py::list route_nodes(const satroute::Route& route) {
    try {
        auto nodes = py::reinterpret_steal<py::list>(
            PyList_New(static_cast<Py_ssize_t>(route.nodes.size())));
        if (!nodes) throw py::error_already_set();
        for (std::size_t i = 0; i < route.nodes.size(); ++i)
            PyList_SET_ITEM(nodes.ptr(), static_cast<Py_ssize_t>(i),
                            text_of(route.nodes[i]).release().ptr());
        return nodes;
    } catch (py::error_already_set& error) {
        raise_with_memory_message(error, "out of memory while making the list of a route of " +
                                             std::to_string(route.nodes.size()) + " nodes");
    }
}

satroute::RouteTree routes_from(const satroute::Network& network, const py::object& start_name,
                                const std::optional<py::iterable>& goals,
                                const std::optional<satroute::Avoid>& avoid) {
    const std::string start = name_of(start_name, "start");
    std::variant<satroute::RouteTree, satroute::RouteFailure> found;
    if (goals) {
        const std::vector<std::string> names = goal_names(*goals);
        found = released(owner_of(network),
                         [&] { return network.routes_from(start, names, avoid_or_none(avoid)); });
    } else {
        found = released(owner_of(network),
                         [&] { return network.routes_from(start, avoid_or_none(avoid)); });
    }
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, std::nullopt);
    }
    return std::move(std::get<satroute::RouteTree>(found));
}

satroute::GoalTree routes_to(const satroute::Network& network, const py::iterable& goals,
                             const std::optional<satroute::Avoid>& avoid) {
    const std::vector<std::string> names = goal_names(goals);
    std::variant<satroute::GoalTree, satroute::RouteFailure> found =
        released(owner_of(network), [&] { return network.routes_to(names, avoid_or_none(avoid)); });
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, std::nullopt);
    }
    return std::move(std::get<satroute::GoalTree>(found));
}

py::str text(std::string_view name) {
    return text_of(std::string(name));
}

satroute::Route tree_route(const satroute::RouteTree& tree, const py::object& goal_name) {
    const auto index = tree.index(name_of(goal_name, "goal"));
    if (!index) {
        PyErr_SetObject(PyExc_KeyError, goal_name.ptr());
        throw py::error_already_set();
    }
    return tree.route(*index);
}

py::list tree_goals(const satroute::RouteTree& tree) {
    py::list goals(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i)
        goals[i] = text(tree.goal(i));
    return goals;
}

// A GoalTree's entry for `node`; NoRoute (with goal None) for a node that reaches no goal.
satroute::GoalTree::Row goal_row(const satroute::GoalTree& tree, const py::object& node_name) {
    const std::string node = name_of(node_name, "node");
    auto row = tree.find(node);
    if (!row) {
        satroute::RouteFailure failure;
        failure.kind = satroute::RouteFailure::Kind::NoRoute;
        failure.from = node;
        raise_route_failure(failure, std::nullopt);
    }
    return *row;
}

// The whole tree as columns, one row a node in the order the search took them. Names repeated
// down the goal and next-hop columns are made once.
py::dict goal_table(const satroute::GoalTree& tree) {
    const std::size_t rows = tree.size();
    py::list node(rows);
    py::list goal(rows);
    py::list cost(rows);
    py::list hops(rows);
    py::list next_hop(rows);
    std::unordered_map<const char*, py::str> made;
    const auto shared = [&](std::string_view name) -> py::str {
        auto [at, added] = made.try_emplace(name.data());
        if (added) at->second = text(name);
        return at->second;
    };
    for (std::size_t i = 0; i < rows; ++i) {
        // A large tree takes a while: Ctrl-C is honoured here too.
        if (i % 4096 == 4095 && PyErr_CheckSignals() != 0) throw py::error_already_set();
        const satroute::GoalTree::Row row = tree.row(i);
        node[i] = text(row.node);
        goal[i] = shared(row.goal);
        cost[i] = py::float_(row.cost);
        hops[i] = py::int_(row.hops);
        next_hop[i] = row.next_hop ? py::object(shared(*row.next_hop)) : py::object(py::none());
    }
    py::dict table;
    table["node"] = node;
    table["goal"] = goal;
    table["cost"] = cost;
    table["hops"] = hops;
    table["next_hop"] = next_hop;
    return table;
}

std::vector<std::pair<std::string, double>> links(const satroute::Network& network,
                                                  const py::object& name_object) {
    const std::string name = name_of(name_object, "name");
    std::optional<satroute::Node> node = network.node(name);
    if (!node) {
        PyErr_SetObject(PyExc_KeyError, name_object.ptr());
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
    main_thread_ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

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
    exception_types.unknown_goal = new_exception_type(
        m, "UnknownGoal", exception_types.no_route,
        "The goal names no node (or is avoided): a NoRoute, so that except NoRoute catches it.");
    exception_types.negative_link = new_exception_type(
        m, "NegativeLink", exception_types.route_error,
        "The search met a link of negative cost. Attributes: source, target, cost.");

    py::class_<satroute::Route>(m, "Route",
                                "A route: its node names, start first and goal last, and its "
                                "total cost as the search added it.")
        .def_property_readonly("nodes", &route_nodes)
        .def_readonly("cost", &satroute::Route::cost)
        .def("__repr__", &route_repr);

    py::class_<satroute::Avoid>(m, "Avoid",
                                "What a query leaves out, as if those nodes and links were not "
                                "in the network: every link from or to an avoided node, and every "
                                "link from source to target of an avoided (source, target) pair. "
                                "Names the network does not have are ignored.")
        .def(py::init([](const py::iterable& nodes, const py::iterable& links) {
                 return satroute::Avoid{avoided_nodes(nodes), avoided_links(links)};
             }),
             py::arg("nodes") = py::tuple(), py::arg("links") = py::tuple())
        .def_property_readonly(
            "nodes", [](const satroute::Avoid& avoid) { return py::tuple(py::cast(avoid.nodes)); })
        .def_property_readonly("links",
                               [](const satroute::Avoid& avoid) {
                                   py::list links;
                                   for (const auto& [source, target] : avoid.links)
                                       links.append(py::make_tuple(source, target));
                                   return py::tuple(links);
                               })
        .def("__repr__", &avoid_repr);

    py::class_<satroute::RouteTree>(
        m, "RouteTree",
        "The routes of one search from a start, as a read-only mapping {goal name: Route} in "
        "the order the search settled the goals. Routes are made when asked for.")
        .def_property_readonly("start", &satroute::RouteTree::start, "The start asked for.")
        .def("__len__", &satroute::RouteTree::size)
        .def("__getitem__", &tree_route, py::arg("goal"))
        .def("__contains__",
             [](const satroute::RouteTree& tree, const py::object& goal) {
                 return PyUnicode_Check(goal.ptr()) &&
                        tree.index(name_of(goal, "goal")).has_value();
             })
        .def("__iter__",
             [](const satroute::RouteTree& tree) { return tree_goals(tree).attr("__iter__")(); })
        .def("keys", &tree_goals, "The goals, in the order settled.")
        .def(
            "values",
            [](const satroute::RouteTree& tree) {
                py::list routes;
                for (std::size_t i = 0; i < tree.size(); ++i)
                    routes.append(py::cast(tree.route(i)));
                return routes;
            },
            "The routes, in the order settled.")
        .def(
            "items",
            [](const satroute::RouteTree& tree) {
                py::list items;
                for (std::size_t i = 0; i < tree.size(); ++i)
                    items.append(py::make_tuple(text(tree.goal(i)), py::cast(tree.route(i))));
                return items;
            },
            "(goal, Route) pairs, in the order settled.")
        .def(
            "get",
            [](const satroute::RouteTree& tree, const std::string& goal,
               const py::object& default_) {
                const auto index = tree.index(goal);
                return index ? py::cast(tree.route(*index)) : default_;
            },
            py::arg("goal"), py::arg("default") = py::none())
        .def("__repr__", [](const satroute::RouteTree& tree) {
            return "<satroute.RouteTree from " +
                   py::repr(py::str(tree.start())).cast<std::string>() + ": " +
                   std::to_string(tree.size()) + " routes>";
        });

    py::class_<satroute::GoalTree>(
        m, "GoalTree",
        "Every node's cheapest route to the nearest of a set of goals, from one search "
        "(Network.routes_to). Nodes of equal cost and goals of equal cost are chosen by a fixed "
        "rule (see the C++ header): never by threads or memory. A route's cost is its links' "
        "costs added from its start, as Network.route adds them.")
        .def("__len__", &satroute::GoalTree::size, "Nodes that reach a goal, goals included.")
        .def("__contains__",
             [](const satroute::GoalTree& tree, const py::object& node) {
                 return PyUnicode_Check(node.ptr()) && tree.contains(name_of(node, "node"));
             })
        .def(
            "route",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return *tree.route(std::string(goal_row(tree, node).node));
            },
            py::arg("node"),
            "The Route from node to its goal. Raises NoRoute for a node that reaches none.")
        .def(
            "goal",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return text(goal_row(tree, node).goal);
            },
            py::arg("node"), "The goal node reaches. Raises NoRoute as route() does.")
        .def(
            "cost",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return goal_row(tree, node).cost;
            },
            py::arg("node"), "The cost of node's route. Raises NoRoute as route() does.")
        .def(
            "hops",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return goal_row(tree, node).hops;
            },
            py::arg("node"), "The links on node's route. Raises NoRoute as route() does.")
        .def(
            "next_hop",
            [](const satroute::GoalTree& tree, const py::object& node) -> py::object {
                const auto row = goal_row(tree, node);
                return row.next_hop ? py::object(text(*row.next_hop)) : py::object(py::none());
            },
            py::arg("node"),
            "The node after node on its route; None for a goal. Raises NoRoute as route() does.")
        .def("table", &goal_table,
             "Every node that reaches a goal, as a dict of equal-length columns node, goal, "
             "cost, hops and next_hop (None for the goals): the goals first, then in the order "
             "the search took them, the nodes no link leads into (users) last. "
             "pandas.DataFrame(tree.table()) takes it as it is.")
        .def("__repr__", [](const satroute::GoalTree& tree) {
            return "<satroute.GoalTree: " + std::to_string(tree.size()) + " nodes>";
        });

    py::class_<satroute::Network>(m, "Network",
                                  "A loaded network; never changes, and may be queried from "
                                  "several threads at once.")
        .def("route", &route, py::arg("start"), py::arg("goal"), py::arg("avoid") = py::none(),
             "The cheapest route from start to goal, without what avoid (an Avoid) leaves out: "
             "the command line's route.")
        .def("routes_from", &routes_from, py::arg("start"), py::arg("goals") = py::none(),
             py::arg("avoid") = py::none(),
             "One search from start: a RouteTree, {name: Route} for every node it settles, in "
             "the order it settles them, or only for the given goals that it reaches.")
        .def("routes_to", &routes_to, py::arg("goals"), py::arg("avoid") = py::none(),
             "One search toward goals from every node at once: a GoalTree with each node's "
             "cheapest route to the nearest goal. net.routes_to(net.gateways()) gives every "
             "user's best gateway; net.routes_to([gateway]) a forwarding table toward it.")
        .def("gateways", &satroute::Network::gateways,
             "The gateways' names (the Source names of the gateway file), in the order of "
             "names().")
        .def("users", &satroute::Network::users,
             "The users' names (the Source names of the user file), in the order of names().")
        .def("links", &links, py::arg("name"),
             "The node's outgoing links, [(target, cost), ...] in load order; KeyError for a "
             "name that is no node.")
        .def("names", &satroute::Network::node_names,
             "Every node's name, in the order they were first met while loading.")
        .def_property_readonly("link_count", &satroute::Network::link_count,
                               "Number of links: the rows loaded.")
        .def("__len__", &satroute::Network::node_count)
        // Like a dict's keys: what is not a str is no node (False); a str without a UTF-8 form
        // raises UnicodeEncodeError, as every other use of a name does.
        .def("__contains__",
             [](const satroute::Network& network, const py::object& name) {
                 return PyUnicode_Check(name.ptr()) && network.contains(name_of(name, "name"));
             })
        .def("__repr__", &network_repr);

    m.def("load", &load, py::arg("gateway_file"), py::arg("satellite_file"), py::arg("users_file"),
          "Loads the three link files (str or os.PathLike) with the command line's rules.");

    // Every public name shows as the package's, where users import it from.
    for (const char* name : {"Route", "Network", "load", "Avoid", "RouteTree", "GoalTree"})
        m.attr(name).attr("__module__") = "satroute";
}
