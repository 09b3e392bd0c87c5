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

// The names of an Avoid: any iterable of str, but not one str.
std::vector<std::string> avoided_nodes(const py::iterable& nodes) {
    if (py::isinstance<py::str>(nodes)) {
        throw py::type_error("nodes must be an iterable of names, not a single name");
    }
    std::vector<std::string> names;
    for (const py::handle node : nodes) {
        if (!py::isinstance<py::str>(node)) throw py::type_error("every node must be a str");
        names.push_back(node.cast<std::string>());
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> avoided_links(const py::iterable& links) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const py::handle link : links) {
        const py::tuple pair = py::tuple(py::reinterpret_borrow<py::iterable>(link));
        if (pair.size() != 2 || !py::isinstance<py::str>(pair[0]) ||
            !py::isinstance<py::str>(pair[1])) {
            throw py::type_error("every link must be a (source, target) pair of str");
        }
        pairs.emplace_back(pair[0].cast<std::string>(), pair[1].cast<std::string>());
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

satroute::Route route(const satroute::Network& network, const std::string& start,
                      const std::string& goal, const std::optional<satroute::Avoid>& avoid) {
    std::variant<satroute::Route, satroute::RouteFailure> found = [&] {
        const py::gil_scoped_release unlocked;
        return network.route(start, goal, avoid_or_none(avoid));
    }();
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, goal);
    }
    return std::move(std::get<satroute::Route>(found));
}

satroute::RouteTree routes_from(const satroute::Network& network, const std::string& start,
                                const std::optional<py::iterable>& goals,
                                const std::optional<satroute::Avoid>& avoid) {
    std::variant<satroute::RouteTree, satroute::RouteFailure> found;
    if (goals) {
        const std::vector<std::string> names = goal_names(*goals);
        const py::gil_scoped_release unlocked;
        found = network.routes_from(start, names, avoid_or_none(avoid));
    } else {
        const py::gil_scoped_release unlocked;
        found = network.routes_from(start, avoid_or_none(avoid));
    }
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, std::nullopt);
    }
    return std::move(std::get<satroute::RouteTree>(found));
}

satroute::GoalTree routes_to(const satroute::Network& network, const py::iterable& goals,
                             const std::optional<satroute::Avoid>& avoid) {
    const std::vector<std::string> names = goal_names(goals);
    std::variant<satroute::GoalTree, satroute::RouteFailure> found = [&] {
        const py::gil_scoped_release unlocked;
        return network.routes_to(names, avoid_or_none(avoid));
    }();
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, std::nullopt);
    }
    return std::move(std::get<satroute::GoalTree>(found));
}

py::str text(std::string_view name) {
    return py::str(name.data(), name.size());
}

[[noreturn]] void raise_key_error(const std::string& name) {
    PyErr_SetObject(PyExc_KeyError, py::str(name).ptr());
    throw py::error_already_set();
}

satroute::Route tree_route(const satroute::RouteTree& tree, const std::string& goal) {
    const auto index = tree.index(goal);
    if (!index) raise_key_error(goal);
    return tree.route(*index);
}

py::list tree_goals(const satroute::RouteTree& tree) {
    py::list goals(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i)
        goals[i] = text(tree.goal(i));
    return goals;
}

// A GoalTree's entry for `node`; NoRoute (with goal None) for a node that reaches no goal.
satroute::GoalTree::Row goal_row(const satroute::GoalTree& tree, const std::string& node) {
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
                 return py::isinstance<py::str>(goal) &&
                        tree.index(goal.cast<std::string>()).has_value();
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
                 return py::isinstance<py::str>(node) && tree.contains(node.cast<std::string>());
             })
        .def(
            "route",
            [](const satroute::GoalTree& tree, const std::string& node) {
                (void)goal_row(tree, node);
                return *tree.route(node);
            },
            py::arg("node"),
            "The Route from node to its goal. Raises NoRoute for a node that reaches none.")
        .def(
            "goal",
            [](const satroute::GoalTree& tree, const std::string& node) {
                return text(goal_row(tree, node).goal);
            },
            py::arg("node"), "The goal node reaches. Raises NoRoute as route() does.")
        .def(
            "cost",
            [](const satroute::GoalTree& tree, const std::string& node) {
                return goal_row(tree, node).cost;
            },
            py::arg("node"), "The cost of node's route. Raises NoRoute as route() does.")
        .def(
            "hops",
            [](const satroute::GoalTree& tree, const std::string& node) {
                return goal_row(tree, node).hops;
            },
            py::arg("node"), "The links on node's route. Raises NoRoute as route() does.")
        .def(
            "next_hop",
            [](const satroute::GoalTree& tree, const std::string& node) -> py::object {
                const auto row = goal_row(tree, node);
                return row.next_hop ? py::object(text(*row.next_hop)) : py::object(py::none());
            },
            py::arg("node"),
            "The node after node on its route; None for a goal. Raises NoRoute as route() does.")
        .def("table", &goal_table,
             "Every node that reaches a goal, as a dict of equal-length columns node, goal, "
             "cost, hops and next_hop (None for the goals), in the order the search took them "
             "(the goals first); pandas.DataFrame(tree.table()) takes it as it is.")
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
        .def("__contains__",
             [](const satroute::Network& network, const py::object& name) {
                 return py::isinstance<py::str>(name) && network.contains(name.cast<std::string>());
             })
        .def("__repr__", &network_repr);

    m.def("load", &load, py::arg("gateway_file"), py::arg("satellite_file"), py::arg("users_file"),
          "Loads the three link files (str or os.PathLike) with the command line's rules.");

    // Every public name shows as the package's, where users import it from.
    for (const char* name : {"Route", "Network", "load", "Avoid", "RouteTree", "GoalTree"})
        m.attr(name).attr("__module__") = "satroute";
}
