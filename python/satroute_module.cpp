// The Python module: satroute._satroute, re-exported by the package satroute. It only converts
// between Python and the C++ library (include/satroute/satroute.h); every rule of loading and
// routing is the library's. The GIL is released while the library loads or searches, and taken
// back before any Python object is made.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "docstrings.inc"
#include "rows.h"
#include "satroute/satroute.h"
#include "satroute/sweep.h"

namespace py = pybind11;

namespace {
struct StepRows;  // one step's rows of a sweep, below
}  // namespace

// An instance of a bound class made by its __new__ alone (Network.__new__(Network), as pickle and
// copy may call it) holds no C++ value, and pybind11 would give its methods memory that holds
// none. Every bound class is read through this caster, which refuses such an instance with a
// TypeError that says where a real one comes from.
namespace pybind11::detail {

inline void refuse_empty_instance(handle source, const std::type_info& type, const char* made_by) {
    const type_info* info = get_type_info(type);
    if (!source || info == nullptr || !PyObject_TypeCheck(source.ptr(), info->type)) return;
    const value_and_holder held =
        reinterpret_cast<instance*>(source.ptr())->get_value_and_holder(info, false);
    if (held.inst == nullptr || held.value_ptr() != nullptr) return;
    throw type_error(std::string("this ") + Py_TYPE(source.ptr())->tp_name +
                     " is empty: it was made by __new__() alone, without __init__(); " + made_by);
}

template <typename T>
struct made_by;
template <>
struct made_by<satroute::Network> {
    static constexpr const char* text = "get a network from satroute.load() or from_rows()";
};
template <>
struct made_by<satroute::Route> {
    static constexpr const char* text = "make a route with satroute.Route(nodes, cost)";
};
template <>
struct made_by<satroute::Avoid> {
    static constexpr const char* text = "make one with satroute.Avoid(nodes, links)";
};
template <>
struct made_by<satroute::RouteTree> {
    static constexpr const char* text = "get a tree from Network.routes_from()";
};
template <>
struct made_by<satroute::GoalTree> {
    static constexpr const char* text = "get a tree from Network.routes_to()";
};
template <>
struct made_by<StepRows> {
    static constexpr const char* text = "step rows come from satroute.sweep()'s workers";
};

template <typename T>
class filled_instance_caster : public type_caster_base<T> {
  public:
    bool load(handle source, bool convert) {
        refuse_empty_instance(source, typeid(T), made_by<T>::text);
        return type_caster_base<T>::load(source, convert);
    }
};

template <>
class type_caster<satroute::Network> : public filled_instance_caster<satroute::Network> {};
template <>
class type_caster<satroute::Route> : public filled_instance_caster<satroute::Route> {};
template <>
class type_caster<satroute::Avoid> : public filled_instance_caster<satroute::Avoid> {};
template <>
class type_caster<satroute::RouteTree> : public filled_instance_caster<satroute::RouteTree> {};
template <>
class type_caster<satroute::GoalTree> : public filled_instance_caster<satroute::GoalTree> {};
template <>
class type_caster<StepRows> : public filled_instance_caster<StepRows> {};

}  // namespace pybind11::detail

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
// `message`: the error's text, by default the failure's describe().
[[noreturn]] void raise_load_failure(const satroute::LoadFailure& failure,
                                     const std::optional<std::string>& message = std::nullopt) {
    // Memory ran out: Python's own MemoryError, with the library's words for where.
    if (failure.kind == satroute::LoadFailure::Kind::OutOfMemory) {
        raise_error(py::handle(PyExc_MemoryError)(message.value_or(failure.describe())));
    }
    const py::str path = path_text(failure.path);
    if (failure.kind == satroute::LoadFailure::Kind::Open) {
        const py::object message = py::module_::import("os").attr("strerror")(failure.os_error);
        raise_error(py::handle(PyExc_OSError)(failure.os_error, message, path));
    }
    const py::object error =
        py::handle(exception_types.load_error)(message.value_or(failure.describe()));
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
    error.attr("row") = py::none();
    raise_error(error);
}

// `goal` is None for a search from a start to every node.
// `message`: the error's text, by default the failure's describe().
[[noreturn]] void raise_route_failure(const satroute::RouteFailure& failure,
                                      const std::optional<std::string>& goal,
                                      const std::optional<std::string>& message = std::nullopt) {
    using Kind = satroute::RouteFailure::Kind;
    if (failure.kind == Kind::OutOfMemory) {
        raise_error(py::handle(PyExc_MemoryError)(message.value_or(failure.describe())));
    }
    PyObject* type = failure.kind == Kind::UnknownStart  ? exception_types.unknown_start
                     : failure.kind == Kind::NoRoute     ? exception_types.no_route
                     : failure.kind == Kind::UnknownGoal ? exception_types.unknown_goal
                                                         : exception_types.negative_link;
    const py::object error = py::handle(type)(message.value_or(failure.describe()));
    error.attr("start") = failure.start;
    error.attr("goal") = goal ? py::object(py::str(*goal)) : py::object(py::none());
    if (failure.kind == Kind::NegativeLink) {
        error.attr("source") = failure.source;
        error.attr("target") = failure.target;
        error.attr("cost") = failure.cost;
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
                       const py::object& users_file, const std::optional<long long>& threads) {
    const std::filesystem::path gateway_path = path_of(gateway_file);
    const std::filesystem::path satellite_path = path_of(satellite_file);
    const std::filesystem::path users_path = path_of(users_file);
    satroute::LoadOptions options;
    if (threads) {
        if (*threads < 1) throw py::value_error("threads must be at least 1");
        options.threads = static_cast<unsigned>(std::min<long long>(*threads, 1 << 16));
    }
    std::variant<satroute::Network, satroute::LoadFailure> loaded = released(py::handle(), [&] {
        return satroute::load_network(gateway_path, satellite_path, users_path, options);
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

// A GoalTree's entry for `node`. NoRoute for a node that reaches no goal (goal None), and for a
// name that is no node, whose message says so.
satroute::GoalTree::Row goal_row(const satroute::GoalTree& tree, const py::object& node_name) {
    using Missing = satroute::GoalTree::Missing;
    const std::string node = name_of(node_name, "node");
    const auto found = tree.lookup(node);
    if (const auto* missing = std::get_if<Missing>(&found)) {
        satroute::RouteFailure failure;
        failure.kind = satroute::RouteFailure::Kind::NoRoute;
        failure.start = node;
        raise_route_failure(failure, std::nullopt, satroute::GoalTree::describe(*missing, node));
    }
    return std::get<satroute::GoalTree::Row>(found);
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

const char* kind_name(satroute::BuildFailure::Kind kind) {
    using Kind = satroute::BuildFailure::Kind;
    switch (kind) {
        case Kind::InvalidUtf8:
            return "invalid_utf8";
        case Kind::TooManyNodes:
            return "too_many_nodes";
        case Kind::TooManyLinks:
            return "too_many_links";
        case Kind::OutOfMemory:
            return "out_of_memory";
    }
    return "unknown";
}

// Rows from memory that make no network: a LoadError naming the role and the row, or Python's
// MemoryError with the library's words.
[[noreturn]] void raise_build_failure(const satroute::BuildFailure& failure) {
    if (failure.kind == satroute::BuildFailure::Kind::OutOfMemory) {
        raise_error(py::handle(PyExc_MemoryError)(failure.describe()));
    }
    const py::object error = py::handle(exception_types.load_error)(failure.describe());
    error.attr("role") = py::str(satroute::role_name(failure.role));
    error.attr("path") = py::none();
    error.attr("row") = py::int_(failure.row);
    error.attr("kind") = kind_name(failure.kind);
    for (const char* none : {"line", "byte", "record", "os_error"})
        error.attr(none) = py::none();
    error.attr("field") = failure.kind == satroute::BuildFailure::Kind::InvalidUtf8
                              ? py::object(py::int_(failure.field))
                              : py::object(py::none());
    error.attr("detail") = failure.describe();
    raise_error(error);
}

satroute::Network from_rows(const py::object& gateways, const py::object& satellites,
                            const py::object& users) {
    satroute::NetworkBuilder builder;
    const std::pair<satroute::FileRole, const py::object*> roles[] = {
        {satroute::FileRole::Gateway, &gateways},
        {satroute::FileRole::Satellite, &satellites},
        {satroute::FileRole::User, &users}};
    try {
        for (const auto& [role, rows] : roles) {
            if (auto failure = satroute_python::add_rows(builder, role, *rows)) {
                raise_build_failure(*failure);
            }
        }
    } catch (const std::bad_alloc&) {
        throw py::error_already_set();  // never: the builder gives its shortage as a value
    }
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
    std::vector<py::str> names;
    names.reserve(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        names.push_back(text(network.node_name(i)));
    const auto links = static_cast<std::size_t>(network.link_count());
    py::list source(links);
    py::list target(links);
    py::list cost(links);
    std::size_t row = 0;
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

py::object network_links(const satroute::Network& network, const py::object& name) {
    if (name.is_none()) return link_table(network);
    return py::cast(links(network, name));
}

py::object to_networkx(const satroute::Network& network) {
    const py::module_ networkx = py::module_::import("networkx");
    py::object graph = networkx.attr("MultiDiGraph")();
    const std::size_t nodes = network.node_count();
    py::list names(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        names[i] = text(network.node_name(i));
    graph.attr("add_nodes_from")(names);
    py::list edges(static_cast<std::size_t>(network.link_count()));
    std::size_t row = 0;
    const py::str cost_key("cost");
    network.for_each_link([&](std::size_t from, std::size_t to, double cost) {
        py::dict attributes;
        attributes[cost_key] = cost;
        edges[row++] = py::make_tuple(names[from], names[to], attributes);
    });
    graph.attr("add_edges_from")(edges);
    return graph;
}

// Route as a value: equal names and costs, a NaN cost equal to a NaN cost.
bool same_route(const satroute::Route& a, const satroute::Route& b) {
    const bool same_cost = a.cost == b.cost || (a.cost != a.cost && b.cost != b.cost);
    return same_cost && a.nodes == b.nodes;
}

py::object route_eq(const satroute::Route& route, const py::object& other) {
    if (!py::isinstance<satroute::Route>(other))
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(same_route(route, other.cast<const satroute::Route&>()));
}

Py_ssize_t route_hash(const satroute::Route& route) {
    // Equal routes hash alike: -0 and 0 hash alike in Python; every NaN is given one hash.
    const py::object cost =
        route.cost != route.cost ? py::object(py::str("nan")) : py::object(py::float_(route.cost));
    return py::hash(py::make_tuple(py::tuple(route_nodes(route)), cost));
}

satroute::Route make_route(const py::iterable& nodes, double cost) {
    if (py::isinstance<py::str>(nodes)) {
        throw py::type_error("nodes must be an iterable of names, not a single name");
    }
    satroute::Route route;
    for (const py::handle node : nodes)
        route.nodes.push_back(name_of(node, "every node"));
    route.cost = cost;
    return route;
}

// Sweeps. A step's rows are kept as a StepTable, and travel between processes (an executor's
// workers) as one bytes object: fixed-width numbers in little-endian order and names with their
// sizes. The table's routes travel with it (as a tree of next hops or as lists, shown or not),
// so that the changes compare the routes themselves.
struct StepRows {
    satroute::StepTable table;
};

constexpr std::string_view kStepRowsTag = "satroute-step-rows-3";

class StepRowsWriter {
  public:
    explicit StepRowsWriter(std::size_t size) { out_.reserve(size); }
    void number(std::uint64_t value, int bytes = 8) {
        char put[8];
        for (int i = 0; i < bytes; ++i)
            put[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        out_.append(put, static_cast<std::size_t>(bytes));
    }
    void text(std::string_view text) {
        number(text.size());
        out_ += text;
    }
    std::string& bytes() { return out_; }

  private:
    std::string out_;
};

class StepRowsReader {
  public:
    explicit StepRowsReader(std::string_view data) : data_(data) {}

    std::uint64_t number(int bytes = 8) {
        const std::string_view in = take(static_cast<std::uint64_t>(bytes));
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(in[static_cast<std::size_t>(i)])}
                     << (8 * i);
        return value;
    }
    std::string text() {
        const std::uint64_t size = number();
        return std::string(take(size));
    }
    // A count of items of at least `item_bytes` each, refused when the bytes left cannot hold
    // them (before any memory is taken for them).
    std::uint64_t count(std::uint64_t item_bytes) {
        const std::uint64_t value = number();
        if (value > left() / item_bytes) throw py::value_error("truncated sweep step rows");
        return value;
    }
    std::string_view take(std::uint64_t size) {
        if (size > left()) throw py::value_error("truncated sweep step rows");
        const std::string_view bytes = data_.substr(at_, size);
        at_ += size;
        return bytes;
    }
    [[nodiscard]] bool done() const { return at_ == data_.size(); }
    [[nodiscard]] std::size_t left() const { return data_.size() - at_; }

  private:
    std::string_view data_;
    std::size_t at_ = 0;
};

constexpr std::uint64_t kRowBytes = 4 + 4 + 4 + 8 + 8;

py::bytes encode_step_rows(const StepRows& step) {
    const satroute::StepTable& table = step.table;
    const bool lists = table.route_ends.size() == table.rows.size() && !table.rows.empty();
    std::size_t size = kStepRowsTag.size() + 7 * 8 + table.rows.size() * kRowBytes +
                       table.route_names.size() * 4 + table.route_ends.size() * 8 +
                       table.next.size() * 4;
    for (const std::string& name : table.names)
        size += 8 + name.size();
    StepRowsWriter out(size);
    out.bytes() += kStepRowsTag;
    out.number(table.step);
    out.number(table.routes ? 1 : 0);
    out.number(table.names.size());
    for (const std::string& name : table.names)
        out.text(name);
    out.number(table.rows.size());
    for (const satroute::StepTable::Row& row : table.rows) {
        out.number(row.start, 4);
        out.number(row.goal, 4);
        out.number(row.hops, 4);
        out.number(std::bit_cast<std::uint64_t>(row.cost));
        out.number(row.route_key);
    }
    out.number(lists ? table.route_names.size() : 0);
    out.number(lists ? 1 : 0);
    if (lists) {
        for (const std::uint32_t name : table.route_names)
            out.number(name, 4);
        for (const std::size_t end : table.route_ends)
            out.number(end);
    }
    out.number(table.next.size());
    for (const std::uint32_t next : table.next)
        out.number(next, 4);
    return py::bytes(out.bytes());
}

StepRows decode_step_rows(const py::bytes& bytes) {
    const auto damaged = [] { return py::value_error("damaged sweep step rows"); };
    const std::string_view data(PyBytes_AS_STRING(bytes.ptr()),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    StepRowsReader in(data);
    if (in.take(kStepRowsTag.size()) != kStepRowsTag) throw py::value_error("not sweep step rows");
    StepRows step;
    satroute::StepTable& table = step.table;
    table.step = in.number();
    table.routes = in.number() != 0;
    const std::uint64_t names = in.count(8);
    table.names.reserve(names);
    for (std::uint64_t i = 0; i < names; ++i)
        table.names.push_back(in.text());
    const std::uint64_t rows = in.count(kRowBytes);
    table.rows.reserve(rows);
    for (std::uint64_t i = 0; i < rows; ++i) {
        satroute::StepTable::Row& row = table.rows.emplace_back();
        row.start = static_cast<std::uint32_t>(in.number(4));
        row.goal = static_cast<std::uint32_t>(in.number(4));
        row.hops = static_cast<std::uint32_t>(in.number(4));
        row.cost = std::bit_cast<double>(in.number());
        row.route_key = in.number();
        if (row.start >= names || (row.goal != satroute::StepTable::kNoGoal && row.goal >= names)) {
            throw damaged();
        }
    }
    const std::uint64_t route_names = in.count(4);
    const bool lists = in.number() != 0;
    if ((!lists && route_names != 0) || (lists && rows == 0) ||
        (table.routes && rows > 0 && !lists)) {
        throw damaged();
    }
    table.route_names.reserve(route_names);
    for (std::uint64_t i = 0; i < route_names; ++i) {
        table.route_names.push_back(static_cast<std::uint32_t>(in.number(4)));
        if (table.route_names.back() >= names) throw damaged();
    }
    if (lists) {
        if (rows > in.left() / 8) throw py::value_error("truncated sweep step rows");
        table.route_ends.reserve(rows);
        for (std::uint64_t i = 0; i < rows; ++i) {
            const std::uint64_t end = in.number();
            if (end > route_names || (i > 0 && end < table.route_ends.back())) throw damaged();
            table.route_ends.push_back(end);
        }
        if (table.route_ends.back() != route_names) throw damaged();
    }
    const std::uint64_t next = in.count(4);
    if (next != 0 && next != names) throw damaged();
    table.next.reserve(next);
    for (std::uint64_t i = 0; i < next; ++i) {
        table.next.push_back(static_cast<std::uint32_t>(in.number(4)));
        if (table.next.back() != satroute::StepTable::kNoGoal && table.next.back() >= names) {
            throw damaged();
        }
    }
    if (!in.done()) throw py::value_error("sweep step rows followed by other bytes");
    // The tree's walks end: no name leads back to itself.
    std::vector<std::uint8_t> state(table.next.size(), 0);  // 1: on the walk, 2: ends
    for (std::uint32_t first = 0; first < table.next.size(); ++first) {
        std::uint32_t at = first;
        while (at != satroute::StepTable::kNoGoal && state[at] == 0) {
            state[at] = 1;
            at = table.next[at];
        }
        if (at != satroute::StepTable::kNoGoal && state[at] == 1) throw damaged();
        for (at = first; at != satroute::StepTable::kNoGoal && state[at] == 1; at = table.next[at])
            state[at] = 2;
    }
    return step;
}

// The question from the package's BestGateway or Pairs: ("best_gateway", nodes, links) or
// ("pairs", ((start, goal), ...)).
satroute::SweepQuestion question_of(const py::tuple& spec) {
    const std::string kind = spec[0].cast<std::string>();
    if (kind == "best_gateway") {
        return satroute::BestGateway{satroute::Avoid{avoided_nodes(spec[1].cast<py::iterable>()),
                                                     avoided_links(spec[2].cast<py::iterable>())}};
    }
    satroute::Pairs pairs;
    for (const py::handle pair : spec[1].cast<py::iterable>()) {
        const py::tuple both = py::reinterpret_borrow<py::tuple>(pair);
        pairs.pairs.emplace_back(name_of(both[0], "a pair's start"),
                                 name_of(both[1], "a pair's goal"));
    }
    return pairs;
}

// A step that failed raises what load() or a route would, with the step and folder named.
[[noreturn]] void raise_sweep_failure(const satroute::SweepFailure& failure) {
    const std::string message = failure.describe();
    if (const auto* load = std::get_if<satroute::LoadFailure>(&failure.failure)) {
        // OSError(errno, strerror, filename): the file name holds the folder.
        if (load->kind == satroute::LoadFailure::Kind::Open) raise_load_failure(*load);
        raise_load_failure(*load, message);
    }
    const auto& route = std::get<satroute::RouteFailure>(failure.failure);
    raise_route_failure(route, route.goal.empty() ? std::nullopt : std::optional(route.goal),
                        message);
}

StepRows sweep_step(std::size_t step, const py::object& folder, const py::tuple& spec,
                    bool routes) {
    const std::filesystem::path path = path_of(folder);
    const satroute::SweepQuestion question = question_of(spec);
    auto swept = released(py::handle(),
                          [&] { return satroute::sweep_step_table(step, path, question, routes); });
    if (const auto* failure = std::get_if<satroute::SweepFailure>(&swept)) {
        raise_sweep_failure(*failure);
    }
    return StepRows{std::get<satroute::StepTable>(std::move(swept))};
}

std::vector<const StepRows*> steps_of(const py::list& steps) {
    std::vector<const StepRows*> out;
    for (const py::handle step : steps)
        out.push_back(&step.cast<const StepRows&>());
    return out;
}

// Names repeated down a column (every step names the same users) are made once.
class SharedNames {
  public:
    py::object operator()(const std::string& name) {
        auto [at, added] = made_.try_emplace(name);
        if (added) at->second = text_of(name);
        return at->second;
    }

  private:
    std::unordered_map<std::string, py::object> made_;  // owns its keys: rows come and go
};

// The objects of one step's rows: its names' (made once for the whole sweep) and each row's
// cost (inf for none), which serves as the new cost of a change row and as the old cost of the
// next step's.
class StepObjects {
  public:
    StepObjects() = default;
    StepObjects(const satroute::StepTable& table, SharedNames& shared, const py::object& no_cost)
        : table_(&table) {
        names_.reserve(table.names.size());
        for (const std::string& name : table.names)
            names_.push_back(shared(name));
        costs_.reserve(table.rows.size());
        for (const satroute::StepTable::Row& row : table.rows) {
            if (row.goal == satroute::StepTable::kNoGoal) {
                costs_.push_back(no_cost);
                continue;
            }
            PyObject* cost = PyFloat_FromDouble(row.cost);
            if (cost == nullptr) throw py::error_already_set();
            costs_.push_back(py::reinterpret_steal<py::object>(cost));
        }
    }
    [[nodiscard]] const py::object& name(std::uint32_t i) const { return names_[i]; }
    [[nodiscard]] const py::object& start(std::size_t i) const {
        return names_[table_->rows[i].start];
    }
    [[nodiscard]] py::object goal(std::size_t i) const {
        const std::uint32_t goal = table_->rows[i].goal;
        return goal == satroute::StepTable::kNoGoal ? py::object(py::none()) : names_[goal];
    }
    [[nodiscard]] const py::object& cost(std::size_t i) const { return costs_[i]; }

  private:
    const satroute::StepTable* table_ = nullptr;
    std::vector<py::object> names_;
    std::vector<py::object> costs_;
};

// A list of a known size whose items are set once each, in any order.
class Column {
  public:
    explicit Column(std::size_t size)
        : list_(py::reinterpret_steal<py::list>(PyList_New(static_cast<Py_ssize_t>(size)))) {
        if (!list_) throw py::error_already_set();
    }
    void set(std::size_t i, py::object item) {
        PyList_SET_ITEM(list_.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    void set_count(std::size_t i, std::size_t value) { set(i, steal(PyLong_FromSize_t(value))); }
    py::list take() { return std::move(list_); }

  private:
    static py::object steal(PyObject* made) {
        if (made == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(made);
    }
    py::list list_;
};

void check_signals(std::size_t i) {
    if (i % 4096 == 4095 && PyErr_CheckSignals() != 0) throw py::error_already_set();
}

py::dict sweep_rows(const py::list& step_list, bool routes) {
    const std::vector<const StepRows*> steps = steps_of(step_list);
    std::size_t size = 0;
    for (const StepRows* step : steps)
        size += step->table.rows.size();
    Column step_column(size);
    Column start(size);
    Column goal(size);
    Column cost(size);
    Column hops(size);
    Column route(routes ? size : 0);
    SharedNames shared;
    const py::object no_cost = py::float_(std::numeric_limits<double>::infinity());
    std::size_t i = 0;
    for (const StepRows* step : steps) {
        const satroute::StepTable& table = step->table;
        const StepObjects objects(table, shared, no_cost);
        const py::object step_number = py::int_(table.step);
        for (std::size_t r = 0; r < table.rows.size(); ++r, ++i) {
            const satroute::StepTable::Row& row = table.rows[r];
            check_signals(i);
            step_column.set(i, step_number);
            start.set(i, objects.start(r));
            goal.set(i, objects.goal(r));
            cost.set(i, objects.cost(r));
            if (row.goal != satroute::StepTable::kNoGoal) {
                hops.set_count(i, row.hops);
            } else {
                hops.set(i, py::none());
            }
            if (routes) {
                const auto names = table.route(r);
                Column nodes(names.size());
                for (std::size_t j = 0; j < names.size(); ++j)
                    nodes.set(j, objects.name(names[j]));
                route.set(i, nodes.take());
            }
        }
    }
    py::dict columns;
    columns["step"] = step_column.take();
    columns["start"] = start.take();
    columns["goal"] = goal.take();
    columns["cost"] = cost.take();
    columns["hops"] = hops.take();
    if (routes) columns["route"] = route.take();
    return columns;
}

// The change rows of a whole sweep: where each step differs from the step before, found
// without the GIL, then made into columns of the exact size.
py::dict sweep_changes(const py::list& step_list) {
    using Place = satroute::SweepChangePlace;
    const std::vector<const StepRows*> steps = steps_of(step_list);
    std::vector<std::vector<Place>> places(steps.size());
    const satroute::StepTable no_step;
    const std::size_t size = released(py::handle(), [&] {
        std::size_t found = 0;
        for (std::size_t i = 1; i < steps.size(); ++i) {
            // A step that does not follow the one before has nothing to compare with.
            const bool consecutive = steps[i - 1]->table.step + 1 == steps[i]->table.step;
            places[i] = satroute::step_change_places(consecutive ? steps[i - 1]->table : no_step,
                                                     steps[i]->table);
            found += places[i].size();
        }
        return found;
    });
    Column step(size);
    Column start(size);
    Column old_goal(size);
    Column new_goal(size);
    Column old_cost(size);
    Column new_cost(size);
    Column route_changed(size);
    Column goal_changed(size);
    Column path_changed(size);
    const py::object no_goal = py::none();
    const py::object no_cost = py::float_(std::numeric_limits<double>::infinity());
    SharedNames shared;
    StepObjects before =
        steps.empty() ? StepObjects() : StepObjects(steps[0]->table, shared, no_cost);
    std::size_t i = 0;
    for (std::size_t k = 1; k < steps.size(); ++k) {
        StepObjects now(steps[k]->table, shared, no_cost);
        const py::object step_number = py::int_(steps[k]->table.step);
        for (const Place& place : places[k]) {
            check_signals(i);
            const bool was = place.before != Place::kNoRow;
            const bool is = place.after != Place::kNoRow;
            step.set(i, step_number);
            start.set(i, is ? now.start(place.after) : before.start(place.before));
            old_goal.set(i, was ? before.goal(place.before) : no_goal);
            new_goal.set(i, is ? now.goal(place.after) : no_goal);
            old_cost.set(i, was ? before.cost(place.before) : no_cost);
            new_cost.set(i, is ? now.cost(place.after) : no_cost);
            route_changed.set(i, py::bool_(place.route_changed));
            goal_changed.set(i, py::bool_(place.goal_changed));
            path_changed.set(i, py::bool_(place.path_changed));
            ++i;
        }
        before = std::move(now);
    }
    py::dict columns;
    columns["step"] = step.take();
    columns["start"] = start.take();
    columns["old_goal"] = old_goal.take();
    columns["new_goal"] = new_goal.take();
    columns["old_cost"] = old_cost.take();
    columns["new_cost"] = new_cost.take();
    columns["route_changed"] = route_changed.take();
    columns["goal_changed"] = goal_changed.take();
    columns["path_changed"] = path_changed.take();
    return columns;
}

// A class that is not pickled says so at every protocol. (Without a __reduce__ of its own,
// protocols 0 and 1 would call pybind11's base class to make a copy, which aborts the process.)
template <typename Bound>
auto not_pickled(const char* message) {
    return [message](const Bound&) -> py::object { throw py::type_error(message); };
}

}  // namespace

PYBIND11_MODULE(_satroute, m) {
    m.doc() = "Cheapest relay routes through a satellite network (the C++ library satroute).";
    m.attr("__version__") = SATROUTE_VERSION_STRING;
    // The classes are made as the package's (satroute.Route, not satroute._satroute.Route):
    // their names then read so in signatures and reprs.
    const py::object own_name = m.attr("__name__");
    m.attr("__name__") = "satroute";
    main_thread_ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

    exception_types.load_error =
        new_exception_type(m, "LoadError", PyExc_ValueError, docs::LoadError);
    exception_types.route_error =
        new_exception_type(m, "RouteError", PyExc_Exception, docs::RouteError);
    exception_types.unknown_start =
        new_exception_type(m, "UnknownStart", exception_types.route_error, docs::UnknownStart);
    exception_types.no_route =
        new_exception_type(m, "NoRoute", exception_types.route_error, docs::NoRoute);
    exception_types.unknown_goal =
        new_exception_type(m, "UnknownGoal", exception_types.no_route, docs::UnknownGoal);
    exception_types.negative_link =
        new_exception_type(m, "NegativeLink", exception_types.route_error, docs::NegativeLink);

    py::class_<satroute::Route>(m, "Route", docs::Route)
        .def(py::init(&make_route), py::arg("nodes"), py::arg("cost"), docs::Route___init__)
        .def_property_readonly("nodes", &route_nodes, docs::Route_nodes)
        .def_readonly("cost", &satroute::Route::cost, docs::Route_cost)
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
                 return py::make_tuple(py::type::of<satroute::Route>(),
                                       py::make_tuple(route_nodes(route), route.cost));
             })
        .def("__repr__", &route_repr);

    py::class_<satroute::Avoid>(m, "Avoid", docs::Avoid)
        .def(py::init([](const py::iterable& nodes, const py::iterable& links) {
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
                return py::tuple(links);
            },
            docs::Avoid_links)
        // Pickled as the call that makes it again, for every pickle protocol.
        .def("__reduce__",
             [](const satroute::Avoid& avoid) {
                 py::list links;
                 for (const auto& [source, target] : avoid.links)
                     links.append(py::make_tuple(source, target));
                 return py::make_tuple(
                     py::type::of<satroute::Avoid>(),
                     py::make_tuple(py::tuple(py::cast(avoid.nodes)), py::tuple(links)));
             })
        .def("__repr__", &avoid_repr);

    py::class_<satroute::RouteTree>(m, "RouteTree", docs::RouteTree)
        .def_property_readonly("start", &satroute::RouteTree::start, "The start asked for.")
        .def("__len__", &satroute::RouteTree::size)
        .def("__getitem__", &tree_route, py::arg("goal"), docs::RouteTree___getitem__)
        .def("__contains__",
             [](const satroute::RouteTree& tree, const py::object& goal) {
                 return PyUnicode_Check(goal.ptr()) &&
                        tree.index(name_of(goal, "goal")).has_value();
             })
        .def("__iter__",
             [](const satroute::RouteTree& tree) { return tree_goals(tree).attr("__iter__")(); })
        .def("keys", &tree_goals, docs::RouteTree_keys)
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
        .def("__reduce__", not_pickled<satroute::RouteTree>(
                               "a satroute.RouteTree cannot be pickled or copied: pickle its "
                               "routes (dict(tree.items())), or search again with routes_from()"))
        .def("__repr__", [](const satroute::RouteTree& tree) {
            return "<satroute.RouteTree from " +
                   py::repr(py::str(tree.start())).cast<std::string>() + ": " +
                   std::to_string(tree.size()) + " routes>";
        });

    py::class_<satroute::GoalTree>(m, "GoalTree", docs::GoalTree)
        .def("__len__", &satroute::GoalTree::size, docs::GoalTree___len__)
        .def("__contains__",
             [](const satroute::GoalTree& tree, const py::object& node) {
                 return PyUnicode_Check(node.ptr()) && tree.contains(name_of(node, "node"));
             })
        .def(
            "route",
            [](const satroute::GoalTree& tree, const py::object& node) {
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
            "next_hop",
            [](const satroute::GoalTree& tree, const py::object& node) -> py::object {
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

    py::class_<satroute::Network>(m, "Network", docs::Network)
        .def("route", &route, py::arg("start"), py::arg("goal"), py::arg("avoid") = py::none(),
             docs::Network_route)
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
        .def("__len__", &satroute::Network::node_count, docs::Network___len__)
        // Like a dict's keys: what is not a str is no node (False); a str without a UTF-8 form
        // raises UnicodeEncodeError, as every other use of a name does.
        .def("__contains__",
             [](const satroute::Network& network, const py::object& name) {
                 return PyUnicode_Check(name.ptr()) && network.contains(name_of(name, "name"));
             })
        .def("__reduce__",
             not_pickled<satroute::Network>(
                 "a satroute.Network cannot be pickled or copied: load it again where it is "
                 "needed, with satroute.load() of its files or from_rows() of its rows"))
        .def("__repr__", &network_repr);

    m.def("load", &load, py::arg("gateway_file"), py::arg("satellite_file"), py::arg("users_file"),
          py::kw_only(), py::arg("threads") = py::none(), docs::load);
    m.def("from_rows", &from_rows, py::arg("gateways"), py::arg("satellites"), py::arg("users"),
          docs::from_rows);

    // Every public name shows as the package's, where users import it from. The private
    // names below stay the module's own (pickle finds _StepRows there).
    for (const char* name :
         {"Route", "Network", "load", "from_rows", "Avoid", "RouteTree", "GoalTree"})
        m.attr(name).attr("__module__") = "satroute";
    m.attr("__name__") = own_name;

    py::class_<StepRows>(m, "_StepRows", "One step's rows of a sweep, as workers return them.")
        .def_property_readonly("step", [](const StepRows& step) { return step.table.step; })
        .def("__len__", [](const StepRows& step) { return step.table.rows.size(); })
        .def(py::pickle(&encode_step_rows, &decode_step_rows))
        // What protocol 2 does, at protocols 0 and 1 too: __new__, then __setstate__.
        .def("__reduce__", [](const py::object& self) {
            return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"),
                                  py::make_tuple(py::type::of(self)),
                                  encode_step_rows(self.cast<const StepRows&>()));
        });
    m.def("_sweep_step", &sweep_step, py::arg("step"), py::arg("folder"), py::arg("question"),
          py::arg("routes"), "Loads one step's folder and answers the question (see sweep).");
    m.def("_sweep_rows", &sweep_rows, py::arg("steps"), py::arg("routes"));
    m.def("_sweep_changes", &sweep_changes, py::arg("steps"));
}
