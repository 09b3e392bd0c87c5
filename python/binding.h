// What every part of the Python module shares: the casters that refuse a bound class's empty
// instance, the call of the library without the GIL, and the conversions of names, paths and
// texts between Python and C++.
#pragma once

#include <pybind11/pybind11.h>

#include <Python.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "satroute/satroute.h"

namespace satroute_python {
struct StepRows;  // one step's rows of a sweep (sweep_binding.h)
}  // namespace satroute_python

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
struct made_by<satroute::ElementSet> {
    static constexpr const char* text = "get element sets from satroute.read_tle() or read_omm()";
};
template <>
struct made_by<satroute_python::StepRows> {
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
class type_caster<satroute::ElementSet> : public filled_instance_caster<satroute::ElementSet> {};
template <>
class type_caster<satroute_python::StepRows>
    : public filled_instance_caster<satroute_python::StepRows> {};

}  // namespace pybind11::detail

namespace satroute_python {

namespace py = pybind11;

// The interpreter's main thread, the only one whose calls can see a signal (Python runs its
// signal handlers there). Set when the module is imported.
extern unsigned long main_thread_ident;

// Whether the interpreter is shutting down; needs no GIL.
bool finalizing();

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

// Every 4096th item of a long loop that holds the GIL: Ctrl-C is honoured there too.
inline void check_signals(std::size_t i) {
    if (i % 4096 == 4095 && PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// A node name from Python: a str, as UTF-8. A str that has no UTF-8 form (a lone surrogate)
// raises UnicodeEncodeError; anything else, bytes included, TypeError.
std::string name_of(const py::handle& name, const char* what);

// A path from Python as open() takes one: str, bytes or os.PathLike (whose __fspath__ errors
// are raised as they are); a str is encoded as Python encodes file names.
std::filesystem::path path_of(const py::handle& path);

// A path as Python shows file names: decoded with the file system's encoding, so that bytes
// that are not valid in it come back as they went in (surrogateescape).
py::str path_text(const std::filesystem::path& path);

// A name as a str. Python's own errors (MemoryError) are raised as such, where pybind11's
// constructors would make them a RuntimeError.
py::str text_of(const std::string& name);
py::str text(std::string_view name);

// Raises MemoryError with `what` when the Python error set is a MemoryError (Python's own are
// raised without a message); otherwise lets the error go on as it is.
[[noreturn]] void raise_with_memory_message(py::error_already_set& error, const std::string& what);

// The names of an Avoid: any iterable of str, but not one str; its links, (source, target)
// pairs of str.
std::vector<std::string> avoided_nodes(const py::iterable& nodes);
std::vector<std::pair<std::string, std::string>> avoided_links(const py::iterable& links);

// A class that is not pickled says so at every protocol. (Without a __reduce__ of its own,
// protocols 0 and 1 would call pybind11's base class to make a copy, which aborts the process.)
template <typename Bound>
auto not_pickled(const char* message) {
    return [message](const Bound&) -> py::object { throw py::type_error(message); };
}

// The parts of the module, each adding its classes and functions (module.cpp calls them in
// this order).
void bind_errors(py::module_& m);
void bind_values(py::module_& m);         // Route, Avoid (network_binding.cpp)
void bind_trees(py::module_& m);          // RouteTree, GoalTree
void bind_network(py::module_& m);        // Network, load, from_rows
void bind_orbits(py::module_& m);         // ElementSet, read_tle, read_omm, parse_tle
void bind_constellation(py::module_& m);  // Shell, LinkRules, Sites, Constellation
void bind_sweep(py::module_& m);          // the sweep's private parts

}  // namespace satroute_python
