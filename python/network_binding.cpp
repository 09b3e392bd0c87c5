// The Python module's values and network: Route, Avoid and Network, and load() and from_rows()
// that make a network. Conversion only: every rule of loading and routing is the library's.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding.h"
#include "docstrings.inc"
#include "errors.h"
#include "rows.h"

namespace satroute_python {
namespace {

// The Python object that holds `network`.
py::object owner_of(const satroute::Network& network) {
    // pybind11 finds the Python object already registered for this address and returns a new
    // reference to it. The reference policy means that no copy of the network is made and that
    // ownership does not move.
    return py::cast(&network, py::return_value_policy::reference);
}

// The goals of routes_from: any iterable of names, but not one name (a str is iterable too).
std::vector<std::string> goal_names(const py::iterable& goals) {
    // Without this test the name "AB" would be taken as the two goals "A" and "B", and the caller
    // would see a puzzling error about an unknown node or, worse, a wrong answer.
    if (py::isinstance<py::str>(goals)) {
        throw py::type_error("goals must be an iterable of names, not a single name");
    }
    std::vector<std::string> names;
    for (const py::handle goal : goals)
        names.push_back(name_of(goal, "every goal"));
    return names;
}

// The cost rule of a text form, or a ValueError listing the rules.
satroute::CostRule cost_rule(const std::string& text) {
    auto parsed = satroute::parse_cost_rule(text);
    // The parser's variant holds a string only when the text is no rule; that string is the
    // message shown to the user.
    if (auto* message = std::get_if<std::string>(&parsed)) throw py::value_error(*message);
    return std::get<satroute::CostRule>(std::move(parsed));
}

// Arguments are converted and checked first, then the files are read with the GIL released, and
// only then is a failure raised or the network returned. Python objects are therefore never
// touched inside the released part.
satroute::Network load(const py::object& gateway_file, const py::object& satellite_file,
                       const py::object& users_file, const std::optional<long long>& threads,
                       const std::string& cost) {
    const std::filesystem::path gateway_path = path_of(gateway_file);
    const std::filesystem::path satellite_path = path_of(satellite_file);
    const std::filesystem::path users_path = path_of(users_file);
    satroute::LoadOptions options;
    options.cost = cost_rule(cost);
    // None keeps the thread setting that LoadOptions starts with.
    if (threads) {
        if (*threads < 1) throw py::value_error("threads must be at least 1");
        // The cap of 65536 is applied while the number is still a long long. Narrowing first would
        // wrap: 4294967296 would become 0 in a 32-bit unsigned, despite having passed the test
        // above.
        options.threads = static_cast<unsigned>(std::min<long long>(*threads, 1 << 16));
    }
    std::variant<satroute::Network, satroute::LoadFailure> loaded = released(py::handle(), [&] {
        return satroute::load_network(gateway_path, satellite_path, users_path, options);
    });
    if (const auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        raise_load_failure(*failure);
    }
    // The network sits inside the variant, where a plain return would copy it, so it is moved out
    // explicitly.
    return std::move(std::get<satroute::Network>(loaded));
}

// Gives a reference, not a copy, so the optional passed in must outlive its use. The callers pass
// their own parameter, which lives through the whole search.
const satroute::Avoid& avoid_or_none(const std::optional<satroute::Avoid>& avoid) {
    // A static, so that the reference returned for None stays valid after the function ends. C++
    // makes its initialisation thread-safe, which matters because the callers evaluate this inside
    // released().
    static const satroute::Avoid nothing;
    return avoid ? *avoid : nothing;
}

std::string avoid_repr(const satroute::Avoid& avoid) {
    // The links are gathered as pairs and both parts are shown as tuples, so the text reads like
    // the constructor call, for example Avoid(nodes=('S1',), links=(('S1', 'S2'),)).
    py::list links;
    for (const auto& [source, target] : avoid.links)
        links.append(py::make_tuple(source, target));
    return "Avoid(nodes=" + py::repr(py::tuple(py::cast(avoid.nodes))).cast<std::string>() +
           ", links=" + py::repr(py::tuple(links)).cast<std::string>() + ")";
}

// The pattern shared by the searches in this file: names become C++ strings, the search runs
// inside released() with the Python object that holds the network passed along, and the variant is
// then turned into an exception or a moved-out result.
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

// The k of routes() and disjoint_routes(): 1 or more (a k beyond what fits asks for every route).
std::size_t route_count(const py::object& k) {
    // A bool is a subclass of int in Python, so True would otherwise pass as a k of 1. Floats and
    // other number types are refused too, rather than rounded.
    if (!PyLong_Check(k.ptr()) || PyBool_Check(k.ptr())) {
        throw py::type_error("k must be an int, not " +
                             py::str(py::type::of(k).attr("__name__")).cast<std::string>());
    }
    // Compared as Python ints, which have no size limit. A hugely negative k such as -2**70 is
    // therefore refused here and cannot reach the overflow branch below, where it would be read as
    // a request for every route.
    if (k.cast<py::int_>() < py::int_(1)) {
        throw py::value_error("k must be at least 1, not " + py::repr(k).cast<std::string>());
    }
    // k is known to be a positive int by now, so the only way this conversion can fail is a number
    // that is too large.
    const unsigned long long count = PyLong_AsUnsignedLongLong(k.ptr());
    // The all-ones value is both the error marker and a legal result: 2**64 - 1 gives it without
    // an error, 2**64 gives it with an OverflowError set. Only PyErr_Occurred() tells them apart.
    if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        // The pending error has to be cleared, because returning normally to Python with an
        // exception set is itself an error.
        PyErr_Clear();  // above what a count holds: as many as there are
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(count);
}

std::vector<satroute::Route> routes(const satroute::Network& network, const py::object& start_name,
                                    const py::object& goal_name, const py::object& k,
                                    const std::optional<satroute::Avoid>& avoid) {
    const std::string start = name_of(start_name, "start");
    const std::string goal = name_of(goal_name, "goal");
    // Checked before the search starts, so a bad k raises without any routing work.
    const std::size_t count = route_count(k);
    std::variant<std::vector<satroute::Route>, satroute::RouteFailure> found =
        released(owner_of(network),
                 [&] { return network.routes(start, goal, count, avoid_or_none(avoid)); });
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, goal);
    }
    return std::move(std::get<std::vector<satroute::Route>>(found));
}

std::vector<satroute::Route> disjoint_routes(const satroute::Network& network,
                                             const py::object& start_name,
                                             const py::object& goal_name, const py::object& k,
                                             const py::object& disjoint,
                                             const std::optional<satroute::Avoid>& avoid) {
    const std::string start = name_of(start_name, "start");
    const std::string goal = name_of(goal_name, "goal");
    const std::size_t count = route_count(k);
    // The type is tested apart from the value, so a non-string gives a TypeError and an unknown
    // word a ValueError, as k does in route_count().
    if (!py::isinstance<py::str>(disjoint)) {
        throw py::type_error("disjoint must be \"links\" or \"nodes\"");
    }
    const std::string separation = disjoint.cast<std::string>();
    if (separation != "links" && separation != "nodes") {
        throw py::value_error("disjoint must be \"links\" or \"nodes\", not " +
                              py::repr(disjoint).cast<std::string>());
    }
    // Only the two accepted words reach this line, so whatever is not "nodes" must be "links".
    const satroute::Disjoint by =
        separation == "nodes" ? satroute::Disjoint::Nodes : satroute::Disjoint::Links;
    std::variant<std::vector<satroute::Route>, satroute::RouteFailure> found = released(
        owner_of(network),
        [&] { return network.disjoint_routes(start, goal, count, by, avoid_or_none(avoid)); });
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        raise_route_failure(*failure, goal);
    }
    return std::move(std::get<std::vector<satroute::Route>>(found));
}

// A route's names as a list; a MemoryError says what it was making.
py::list route_nodes(const satroute::Route& route) {
    try {
        // PyList_New gives a new reference, which is why it is stolen and not borrowed here. It
        // returns null with a Python error set when memory runs out, and the next line turns that
        // into the C++ exception caught below.
        auto nodes = py::reinterpret_steal<py::list>(
            PyList_New(static_cast<Py_ssize_t>(route.nodes.size())));
        if (!nodes) throw py::error_already_set();
        // PyList_SET_ITEM takes over the reference it is given, hence the release(); without it
        // each name would be freed while still in the list. If making a name throws halfway, the
        // list is dropped with its remaining slots null, which Python's list deallocation allows.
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
    // Starts out holding a default-made RouteTree, and is overwritten by whichever of the two
    // branches runs.
    std::variant<satroute::RouteTree, satroute::RouteFailure> found;
    // None means a search to every node and uses the overload without goals. An empty iterable is
    // not None, so it takes this branch with an empty list of names.
    if (goals) {
        const std::vector<std::string> names = goal_names(*goals);
        found = released(owner_of(network),
                         [&] { return network.routes_from(start, names, avoid_or_none(avoid)); });
    } else {
        found = released(owner_of(network),
                         [&] { return network.routes_from(start, avoid_or_none(avoid)); });
    }
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        // Even when goals were given, the error names none of them, since the search is from one
        // start to many nodes.
        raise_route_failure(*failure, std::nullopt);
    }
    return std::move(std::get<satroute::RouteTree>(found));
}

satroute::GoalTree routes_to(const satroute::Network& network, const py::iterable& goals,
                             const std::optional<satroute::Avoid>& avoid) {
    // The names are kept in a local for the length of the search, because the lambda refers to
    // them and does not copy them.
    const std::vector<std::string> names = goal_names(goals);
    std::variant<satroute::GoalTree, satroute::RouteFailure> found =
        released(owner_of(network), [&] { return network.routes_to(names, avoid_or_none(avoid)); });
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&found)) {
        // UnknownGoal names the goal that is no node; the other failures have no one goal.
        const bool named = failure->kind == satroute::RouteFailure::Kind::UnknownGoal;
        raise_route_failure(*failure, named ? std::optional(failure->goal) : std::nullopt);
    }
    return std::move(std::get<satroute::GoalTree>(found));
}

std::vector<std::pair<std::string, double>> links(const satroute::Network& network,
                                                  const py::object& name_object) {
    const std::string name = name_of(name_object, "name");
    // The library gives the node by value, or nothing for an unknown name. The neighbours can
    // therefore be moved out at the end without changing the network.
    std::optional<satroute::Node> node = network.node(name);
    if (!node) {
        // The caller's own object is set as the KeyError's argument, as a dict does with a missing
        // key. error_already_set then picks up the error just set and carries it through the C++
        // frames.
        PyErr_SetObject(PyExc_KeyError, name_object.ptr());
        throw py::error_already_set();
    }
    return std::move(node->node_neighbours);
}

std::string route_repr(const satroute::Route& route) {
    std::string text = "Route(nodes=";
    // Quoting of names and formatting of the number are left to Python's repr, so the text looks
    // like Route(nodes=['G1', 'U1'], cost=12.5).
    text += py::repr(py::cast(route.nodes)).cast<std::string>();
    text += ", cost=";
    text += py::repr(py::float_(route.cost)).cast<std::string>();
    return text + ")";
}

std::string network_repr(const satroute::Network& network) {
    return "<satroute.Network: " + std::to_string(network.node_count()) + " nodes, " +
           std::to_string(network.link_count()) + " links>";
}

// Builds a network in two stages: add_rows() reads the Python rows role by role into the builder,
// which needs the GIL, and build() then works on C++ data alone, so it can run with the GIL
// released.
satroute::Network from_rows(const py::object& gateways, const py::object& satellites,
                            const py::object& users, const std::string& cost) {
    satroute::BuildOptions options;
    options.cost = cost_rule(cost);
    // Only a rule of the Column kind has a column name to pass on to add_rows().
    const std::string column =
        options.cost.kind == satroute::CostRule::Kind::Column ? options.cost.column : "";
    satroute::NetworkBuilder builder(options);
    // Holds pointers to the arguments, which outlive the loop. The order decides which failure is
    // reported when several inputs are bad: gateways are read first, then satellites, then users.
    const std::pair<satroute::FileRole, const py::object*> roles[] = {
        {satroute::FileRole::Gateway, &gateways},
        {satroute::FileRole::Satellite, &satellites},
        {satroute::FileRole::User, &users}};
    try {
        for (const auto& [role, rows] : roles) {
            // The first failing role ends the loading by an exception, so the builder is never
            // built from a partial set of rows.
            if (auto failure = satroute_python::add_rows(builder, role, *rows, column)) {
                raise_build_failure(*failure);
            }
        }
    } catch (const std::bad_alloc&) {
        throw py::error_already_set();  // never: the builder gives its shortage as a value
    }
    // build() is called on an rvalue and uses up the builder, which must not be touched after this
    // line.
    std::variant<satroute::Network, satroute::BuildFailure> built =
        released(py::handle(), [&] { return std::move(builder).build(); });
    if (const auto* failure = std::get_if<satroute::BuildFailure>(&built)) {
        raise_build_failure(*failure);
    }
    return std::move(std::get<satroute::Network>(built));
}

// Every link as columns source, target and cost, by the walk of the network: a name's str is
// made once and shared down the columns.
py::dict link_table(const satroute::Network& network) {
    const std::size_t nodes = network.node_count();
    // One str per node, indexed as the network numbers its nodes. With 3 nodes and 5 links, 3 strs
    // are made and the two name columns hold 10 references to them.
    std::vector<py::str> names;
    names.reserve(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        names.push_back(text(network.node_name(i)));
    // The lists are sized from link_count() and filled by the walk, so the two must agree: fewer
    // calls would leave unset slots in the lists, and more would index past their end.
    const auto links = static_cast<std::size_t>(network.link_count());
    py::list source(links);
    py::list target(links);
    py::list cost(links);
    std::size_t row = 0;
    // Source, target and cost of one link are written at the same row before it advances, which
    // keeps the three columns aligned.
    network.for_each_link([&](std::size_t from, std::size_t to, double link_cost) {
        source[row] = names[from];
        target[row] = names[to];
        cost[row] = py::float_(link_cost);
        ++row;
    });
    py::dict table;
    table["source"] = source;
    table["target"] = target;
    table["cost"] = cost;
    return table;
}

// The result's shape depends on the argument: without a name it is the dict of columns for the
// whole network, with a name it is a list of (neighbour, cost) pairs. An unknown name raises the
// KeyError from links().
py::object network_links(const satroute::Network& network, const py::object& name) {
    if (name.is_none()) return link_table(network);
    return py::cast(links(network, name));
}

py::object to_networkx(const satroute::Network& network) {
    // Imported at the call, so networkx is needed only by those who use this method; where it is
    // not installed, the ImportError reaches the caller.
    const py::module_ networkx = py::module_::import("networkx");
    // A directed multigraph keeps parallel links between the same two nodes as separate edges,
    // where a plain DiGraph would merge them and keep one cost.
    py::object graph = networkx.attr("MultiDiGraph")();
    const std::size_t nodes = network.node_count();
    py::list names(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        names[i] = text(network.node_name(i));
    // Nodes are added before the edges, so a node without links is in the graph too, and the
    // graph's node order follows the network's numbering.
    graph.attr("add_nodes_from")(names);
    py::list edges(static_cast<std::size_t>(network.link_count()));
    std::size_t row = 0;
    const py::str cost_key("cost");
    network.for_each_link([&](std::size_t from, std::size_t to, double cost) {
        // networkx reads a dict in third place as the edge's attributes. The cost is stored under
        // "cost", so its algorithms have to be told weight="cost" to use it.
        py::dict attributes;
        attributes[cost_key] = cost;
        edges[row++] = py::make_tuple(names[from], names[to], attributes);
    });
    graph.attr("add_edges_from")(edges);
    return graph;
}

// Route as a value: equal names and costs, a NaN cost equal to a NaN cost.
bool same_route(const satroute::Route& a, const satroute::Route& b) {
    // NaN is the only value that differs from itself, so the second half is true just when both
    // costs are NaN. Without it a route with a NaN cost would not even equal its own unpickled
    // copy.
    const bool same_cost = a.cost == b.cost || (a.cost != a.cost && b.cost != b.cost);
    // Length and delay take no part: two routes that differ only in length_km are equal.
    // route_hash() has to use the same fields.
    return same_cost && a.nodes == b.nodes;
}

py::object route_eq(const satroute::Route& route, const py::object& other) {
    // NotImplemented lets Python try the other operand's comparison and then fall back to
    // identity, so comparing a Route with a string gives False and not a TypeError. It is a shared
    // object, so a new reference is taken by borrowing.
    if (!py::isinstance<satroute::Route>(other))
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(same_route(route, other.cast<const satroute::Route&>()));
}

Py_ssize_t route_hash(const satroute::Route& route) {
    // Equal routes hash alike: -0 and 0 hash alike in Python; every NaN is given one hash.
    const py::object cost =
        route.cost != route.cost ? py::object(py::str("nan")) : py::object(py::float_(route.cost));
    // The list of names is turned into a tuple because lists cannot be hashed. Only names and cost
    // go in: adding the length would give equal routes different hashes and break their use in
    // sets and dicts.
    return py::hash(py::make_tuple(py::tuple(route_nodes(route)), cost));
}

satroute::Route make_route(const py::iterable& nodes, double cost, double length_km) {
    // A single str would otherwise be split into characters, so "G1" would become a route of the
    // two nodes "G" and "1".
    if (py::isinstance<py::str>(nodes)) {
        throw py::type_error("nodes must be an iterable of names, not a single name");
    }
    satroute::Route route;
    for (const py::handle node : nodes)
        route.nodes.push_back(name_of(node, "every node"));
    route.cost = cost;
    route.length_km = length_km;
    // The delay is derived from the length and is not an argument, so the two cannot disagree in a
    // route made from Python.
    route.delay_ms = satroute::propagation_delay_ms(length_km);
    return route;
}

}  // namespace

void bind_values(py::module_& m) {
    // The hash is bound along with the equality because Python treats a class that defines only
    // __eq__ as unhashable. The length defaults to NaN, which marks it as not given, where 0 would
    // claim a real length.
    py::class_<satroute::Route>(m, "Route", docs::Route)
        .def(py::init(&make_route), py::arg("nodes"), py::arg("cost"),
             py::arg("length_km") = std::numeric_limits<double>::quiet_NaN(), docs::Route___init__)
        .def_property_readonly("nodes", &route_nodes, docs::Route_nodes)
        .def_readonly("cost", &satroute::Route::cost, docs::Route_cost)
        .def_readonly("length_km", &satroute::Route::length_km, docs::Route_length_km)
        .def_readonly("delay_ms", &satroute::Route::delay_ms, docs::Route_delay_ms)
        .def("__eq__", &route_eq)
        .def("__hash__", &route_hash)
        .def(
            "__len__", [](const satroute::Route& route) { return route.nodes.size(); },
            docs::Route___len__)
        .def(
            "__iter__",
            [](const satroute::Route& route) { return route_nodes(route).attr("__iter__")(); },
            docs::Route___iter__)
        // Pickled as the call that makes it again, for every pickle protocol.
        .def("__reduce__",
             [](const satroute::Route& route) {
                 // The delay is left out on purpose: make_route() works it out again from the
                 // length when the route is unpickled or copied.
                 return py::make_tuple(
                     py::type::of<satroute::Route>(),
                     py::make_tuple(route_nodes(route), route.cost, route.length_km));
             })
        .def("__repr__", &route_repr);

    py::class_<satroute::Avoid>(m, "Avoid", docs::Avoid)
        .def(py::init([](const py::iterable& nodes, const py::iterable& links) {
                 // Both iterables are read once, at construction, so changing the caller's lists
                 // afterwards has no effect on the Avoid.
                 return satroute::Avoid{avoided_nodes(nodes), avoided_links(links)};
             }),
             py::arg("nodes") = py::tuple(), py::arg("links") = py::tuple())
        .def_property_readonly(
            "nodes", [](const satroute::Avoid& avoid) { return py::tuple(py::cast(avoid.nodes)); })
        .def_property_readonly(
            "links",
            [](const satroute::Avoid& avoid) {
                py::list links;
                for (const auto& [source, target] : avoid.links)
                    links.append(py::make_tuple(source, target));
                // A tuple shows that the value is fixed; a list would suggest that appending to it
                // adds a link to avoid.
                return py::tuple(links);
            },
            docs::Avoid_links)
        // Pickled as the call that makes it again, for every pickle protocol.
        .def("__reduce__",
             [](const satroute::Avoid& avoid) {
                 py::list links;
                 for (const auto& [source, target] : avoid.links)
                     links.append(py::make_tuple(source, target));
                 // The items follow the order of the constructor's parameters, nodes and then
                 // links, as unpickling passes them by position.
                 return py::make_tuple(
                     py::type::of<satroute::Avoid>(),
                     py::make_tuple(py::tuple(py::cast(avoid.nodes)), py::tuple(links)));
             })
        .def("__repr__", &avoid_repr);
}

// The module binds Route and Avoid before this runs. pybind11 writes the signatures into the
// docstrings as each method is bound, and a class not yet registered would appear there under its
// C++ name.
void bind_network(py::module_& m) {
    py::class_<satroute::Network>(m, "Network", docs::Network)
        .def("route", &route, py::arg("start"), py::arg("goal"), py::arg("avoid") = py::none(),
             docs::Network_route)
        .def("routes", &routes, py::arg("start"), py::arg("goal"), py::arg("k") = 3,
             py::arg("avoid") = py::none(), docs::Network_routes)
        .def("disjoint_routes", &disjoint_routes, py::arg("start"), py::arg("goal"),
             py::arg("k") = 2, py::arg("disjoint") = "links", py::arg("avoid") = py::none(),
             docs::Network_disjoint_routes)
        .def("routes_from", &routes_from, py::arg("start"), py::arg("goals") = py::none(),
             py::arg("avoid") = py::none(), docs::Network_routes_from)
        .def("routes_to", &routes_to, py::arg("goals"), py::arg("avoid") = py::none(),
             docs::Network_routes_to)
        .def("gateways", &satroute::Network::gateways, docs::Network_gateways)
        .def("users", &satroute::Network::users, docs::Network_users)
        .def("links", &network_links, py::arg("name") = py::none(), docs::Network_links)
        .def("to_networkx", &to_networkx, docs::Network_to_networkx)
        .def("names", &satroute::Network::names, docs::Network_names)
        .def_property_readonly("link_count", &satroute::Network::link_count,
                               docs::Network_link_count)
        .def_property_readonly(
            "cost", [](const satroute::Network& network) { return network.cost_rule().name(); },
            docs::Network_cost)
        .def("__len__", &satroute::Network::node_count, docs::Network___len__)
        // Like a dict's keys: what is not a str is no node (False); a str without a UTF-8 form
        // raises UnicodeEncodeError, as every other use of a name does.
        .def("__contains__",
             [](const satroute::Network& network, const py::object& name) {
                 // The type test comes first and short-circuits, so name_of() is only given a str,
                 // and 5 in network is False instead of raising.
                 return PyUnicode_Check(name.ptr()) && network.contains(name_of(name, "name"));
             })
        .def("__reduce__",
             not_pickled<satroute::Network>(
                 "a satroute.Network cannot be pickled or copied: load it again where it is "
                 "needed, with satroute.load() of its files or from_rows() of its rows"))
        .def("__repr__", &network_repr);

    // The options after the three files are keyword-only, so new ones can be added or reordered
    // without breaking callers. The default cost is text, parsed on each call by cost_rule() like
    // any given value.
    m.def("load", &load, py::arg("gateway_file"), py::arg("satellite_file"), py::arg("users_file"),
          py::kw_only(), py::arg("threads") = py::none(), py::arg("cost") = "weighted", docs::load);
    m.def("from_rows", &from_rows, py::arg("gateways"), py::arg("satellites"), py::arg("users"),
          py::kw_only(), py::arg("cost") = "weighted", docs::from_rows);
}

}  // namespace satroute_python
