// The Python module's route trees: RouteTree (Network.routes_from) and GoalTree
// (Network.routes_to), read through the library's trees.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "binding.h"
#include "docstrings.inc"
#include "errors.h"

namespace satroute_python {
namespace {

// Lets Python read two kinds of finished search tree: RouteTree as a mapping from goal name to
// route, and GoalTree as questions about one node or a table of them all. A name is first looked
// up in the library's tree, and a miss becomes a Python exception: KeyError from tree_route(), a
// route failure from goal_row(), on which GoalTree's single-node methods rest. Lists made from a
// RouteTree follow its index order, so keys, values and items line up. Nothing here changes a
// tree, and both types refuse pickling.
satroute::Route tree_route(const satroute::RouteTree& tree, const py::object& goal_name) {
    const auto index = tree.index(name_of(goal_name, "goal"));
    if (!index) {
        PyErr_SetObject(PyExc_KeyError, goal_name.ptr());
        throw py::error_already_set();
    }
    return tree.route(*index);
}

// Serves both keys() and __iter__, so iterating walks a list made in full beforehand.
py::list tree_goals(const satroute::RouteTree& tree) {
    py::list goals(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i)
        goals[i] = text(tree.goal(i));
    return goals;
}

// A GoalTree's entry for `node`. NoRoute for a node that reaches no goal (goal None), and for a
// name that is no node, whose message says so.
satroute::GoalTree::Row goal_row(const satroute::GoalTree& tree, const py::object& node_name) {
    using Missing = satroute::GoalTree::Missing;
    // Kept as a string of its own, since the lookup, the failure and its message all use it.
    const std::string node = name_of(node_name, "node");
    const auto found = tree.lookup(node);
    // raise_route_failure() has to throw, because `found` holds no Row in this case.
    if (const auto* missing = std::get_if<Missing>(&found)) {
        satroute::RouteFailure failure;
        failure.kind = satroute::RouteFailure::Kind::NoRoute;
        failure.start = node;
        raise_route_failure(failure, std::nullopt, satroute::GoalTree::describe(*missing, node));
    }
    // The local `node` ends with this return, while callers go on to read the names in the row;
    // those must therefore belong to the tree and not to the string looked up.
    return std::get<satroute::GoalTree::Row>(found);
}

// The whole tree as columns, one row a node in the order the search took them. Names repeated
// down the goal and next-hop columns are made once.
py::dict goal_table(const satroute::GoalTree& tree) {
    // The lists are made at full length and filled by index, so each pass of the loop has to set
    // all seven.
    const std::size_t rows = tree.size();
    py::list node(rows);
    py::list goal(rows);
    py::list cost(rows);
    py::list hops(rows);
    py::list next_hop(rows);
    py::list length_km(rows);
    py::list delay_ms(rows);
    // Keyed by the address of a name's characters, not by its text, so no text is hashed. This
    // relies on the tree holding its names still during the call and on one address standing for
    // one name. Equal names at two addresses would only make two strings.
    std::unordered_map<const char*, py::str> made;
    // With 10,000 nodes that share one goal, the goal column holds 10,000 references to a single
    // string.
    const auto shared = [&](std::string_view name) -> py::str {
        auto [at, added] = made.try_emplace(name.data());
        if (added) at->second = text(name);
        return at->second;
    };
    // The signal check first falls due at i = 4095, so a tree of up to 4095 rows never makes it. A
    // nonzero answer means that the Python exception is already set, and throwing passes it on.
    for (std::size_t i = 0; i < rows; ++i) {
        // A large tree takes a while: Ctrl-C is honoured here too.
        if (i % 4096 == 4095 && PyErr_CheckSignals() != 0) throw py::error_already_set();
        const satroute::GoalTree::Row row = tree.row(i);
        // Made directly, without shared(): each row is another node, so a lookup would save
        // nothing.
        node[i] = text(row.node);
        goal[i] = shared(row.goal);
        cost[i] = py::float_(row.cost);
        hops[i] = py::int_(row.hops);
        // Both arms are wrapped as py::object because a conditional needs one common type. A row
        // without a next hop gives None.
        next_hop[i] = row.next_hop ? py::object(shared(*row.next_hop)) : py::object(py::none());
        length_km[i] = py::float_(row.length_km);
        delay_ms[i] = py::float_(row.delay_ms);
    }
    // The order of insertion is the column order that callers see.
    py::dict table;
    table["node"] = node;
    table["goal"] = goal;
    table["cost"] = cost;
    table["hops"] = hops;
    table["next_hop"] = next_hop;
    table["length_km"] = length_km;
    table["delay_ms"] = delay_ms;
    return table;
}

}  // namespace

// Neither class is given an __init__, so Python code cannot construct a tree itself.
void bind_trees(py::module_& m) {
    py::class_<satroute::RouteTree>(m, "RouteTree", docs::RouteTree)
        .def_property_readonly("start", &satroute::RouteTree::start, "The start asked for.")
        .def("__len__", &satroute::RouteTree::size)
        .def("__getitem__", &tree_route, py::arg("goal"), docs::RouteTree___getitem__)
        .def("__contains__",
             [](const satroute::RouteTree& tree, const py::object& goal) {
                 // The type is tested first, so `5 in tree` is simply False and name_of() is never
                 // handed something that is not a string.
                 return PyUnicode_Check(goal.ptr()) &&
                        tree.index(name_of(goal, "goal")).has_value();
             })
        .def("__iter__",
             [](const satroute::RouteTree& tree) { return tree_goals(tree).attr("__iter__")(); })
        .def("keys", &tree_goals, docs::RouteTree_keys)
        .def(
            "values",
            [](const satroute::RouteTree& tree) {
                // Each call builds all the routes anew, by the same index as tree_goals(), so
                // zip(tree.keys(), tree.values()) pairs each goal with its own route.
                py::list routes;
                for (std::size_t i = 0; i < tree.size(); ++i)
                    routes.append(py::cast(tree.route(i)));
                return routes;
            },
            "The routes, in the order settled.")
        .def(
            "items",
            [](const satroute::RouteTree& tree) {
                // Goal and route are read at one index, which is what makes dict(tree.items()) a
                // faithful copy of the mapping.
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
                // pybind11 converts the goal before this body runs, so a number raises TypeError
                // and does not give the default, unlike `in`, which answers False.
                const auto index = tree.index(goal);
                return index ? py::cast(tree.route(*index)) : default_;
            },
            py::arg("goal"), py::arg("default") = py::none())
        .def("__reduce__", not_pickled<satroute::RouteTree>(
                               "a satroute.RouteTree cannot be pickled or copied: pickle its "
                               "routes (dict(tree.items())), or search again with routes_from()"))
        .def("__repr__", [](const satroute::RouteTree& tree) {
            // repr() quotes and escapes the start's name: a start u1 with 3 routes reads
            // <satroute.RouteTree from 'u1': 3 routes>.
            return "<satroute.RouteTree from " +
                   py::repr(py::str(tree.start())).cast<std::string>() + ": " +
                   std::to_string(tree.size()) + " routes>";
        });

    // Not a mapping like RouteTree: it has no __getitem__ and no iteration, and is read by one
    // method for each value or by table().
    py::class_<satroute::GoalTree>(m, "GoalTree", docs::GoalTree)
        .def("__len__", &satroute::GoalTree::size, docs::GoalTree___len__)
        .def("__contains__",
             [](const satroute::GoalTree& tree, const py::object& node) {
                 // As for RouteTree, anything but a string is False without a lookup.
                 return PyUnicode_Check(node.ptr()) && tree.contains(name_of(node, "node"));
             })
        .def(
            "route",
            [](const satroute::GoalTree& tree, const py::object& node) {
                // goal_row() comes first because it raises for a node without a route; only after
                // that may the result of route() be dereferenced unchecked.
                return *tree.route(std::string(goal_row(tree, node).node));
            },
            py::arg("node"), docs::GoalTree_route)
        .def(
            "goal",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return text(goal_row(tree, node).goal);
            },
            py::arg("node"), docs::GoalTree_goal)
        .def(
            "cost",
            [](const satroute::GoalTree& tree, const py::object& node) {
                // This and its sister methods each look the node up again and raise alike when it
                // reaches no goal, so no infinite or placeholder cost is returned for a miss.
                return goal_row(tree, node).cost;
            },
            py::arg("node"), docs::GoalTree_cost)
        .def(
            "hops",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return goal_row(tree, node).hops;
            },
            py::arg("node"), docs::GoalTree_hops)
        .def(
            "length_km",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return goal_row(tree, node).length_km;
            },
            py::arg("node"), docs::GoalTree_length_km)
        .def(
            "delay_ms",
            [](const satroute::GoalTree& tree, const py::object& node) {
                return goal_row(tree, node).delay_ms;
            },
            py::arg("node"), docs::GoalTree_delay_ms)
        .def(
            "next_hop",
            [](const satroute::GoalTree& tree, const py::object& node) -> py::object {
                // The row is kept because its next hop is first tested and then read. None here
                // means a node that has a row but no next hop; a node without a row has already
                // raised.
                const auto row = goal_row(tree, node);
                return row.next_hop ? py::object(text(*row.next_hop)) : py::object(py::none());
            },
            py::arg("node"), docs::GoalTree_next_hop)
        .def("table", &goal_table, docs::GoalTree_table)
        .def("__reduce__", not_pickled<satroute::GoalTree>(
                               "a satroute.GoalTree cannot be pickled or copied: pickle "
                               "tree.table(), or search again with routes_to()"))
        .def("__repr__", [](const satroute::GoalTree& tree) {
            return "<satroute.GoalTree: " + std::to_string(tree.size()) + " nodes>";
        });
}

}  // namespace satroute_python
