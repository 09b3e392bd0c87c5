// The module's exception classes, and which of them each kind of failure raises.
#include "errors.h"

#include <cstddef>
#include <new>
#include <string_view>
#include <variant>

#include "binding.h"
#include "docstrings.inc"

namespace satroute_python {
namespace {

// The Python classes a failure can raise: the module's own, made when it is imported, and
// Python's.
enum class Raised {
    LoadError,
    UnknownStart,
    NoRoute,
    UnknownGoal,
    NegativeLink,
    OrbitError,
    OSError,
    MemoryError,
    ValueError,
    KeyboardInterrupt,
};

using AnyKind = std::variant<satroute::LoadFailure::Kind, satroute::BuildFailure::Kind,
                             satroute::RouteFailure::Kind, satroute::StepDecodeFailure::Kind,
                             satroute::OrbitFailure::Kind>;

// The variant remembers which enumeration a kind comes from, so equal numbers stay apart:
// Load::Read and Build::TooManyNodes are both 1 but have rows of their own.
struct Entry {
    AnyKind kind;
    // An enumerator rather than a class pointer, since the table is built at compile time and the
    // classes exist only at run time; class_of makes the step between them.
    Raised raised;
    // A LoadError's `kind` attribute; a ValueError's message.
    const char* text;
};

using Load = satroute::LoadFailure::Kind;
using Build = satroute::BuildFailure::Kind;
using Route = satroute::RouteFailure::Kind;
using Decode = satroute::StepDecodeFailure::Kind;
using Orbit = satroute::OrbitFailure::Kind;

// Every kind of every failure the library gives, with the class it raises, in the order of its
// enumeration. (A route search cut short by an InterruptCheck raises the exception the signal's
// handler raised; KeyboardInterrupt stands for one that left none.)
constexpr Entry kRaised[] = {
    {Load::Open, Raised::OSError, "open"},
    {Load::Read, Raised::LoadError, "read"},
    {Load::InvalidUtf8, Raised::LoadError, "invalid_utf8"},
    {Load::FieldCount, Raised::LoadError, "field_count"},
    {Load::Decode, Raised::LoadError, "decode"},
    {Load::TooManyNodes, Raised::LoadError, "too_many_nodes"},
    {Load::TooManyLinks, Raised::LoadError, "too_many_links"},
    {Load::OutOfMemory, Raised::MemoryError, "out_of_memory"},
    {Build::InvalidUtf8, Raised::LoadError, "invalid_utf8"},
    {Build::TooManyNodes, Raised::LoadError, "too_many_nodes"},
    {Build::TooManyLinks, Raised::LoadError, "too_many_links"},
    {Build::OutOfMemory, Raised::MemoryError, "out_of_memory"},
    {Route::UnknownStart, Raised::UnknownStart, ""},
    {Route::NoRoute, Raised::NoRoute, ""},
    {Route::UnknownGoal, Raised::UnknownGoal, ""},
    {Route::NegativeLink, Raised::NegativeLink, ""},
    {Route::OutOfMemory, Raised::MemoryError, ""},
    {Route::Interrupted, Raised::KeyboardInterrupt, "interrupted"},
    {Route::InvalidCount, Raised::ValueError, "k must be at least 1"},
    {Decode::NotStepRows, Raised::ValueError, "not sweep step rows"},
    {Decode::Truncated, Raised::ValueError, "truncated sweep step rows"},
    {Decode::Damaged, Raised::ValueError, "damaged sweep step rows"},
    {Decode::TrailingBytes, Raised::ValueError, "sweep step rows followed by other bytes"},
    {Decode::OutOfMemory, Raised::MemoryError, ""},
    {Orbit::CannotOpen, Raised::OSError, "cannot_open"},
    {Orbit::BadElementSet, Raised::OrbitError, "bad_element_set"},
    {Orbit::DeepSpace, Raised::OrbitError, "deep_space"},
    {Orbit::Decayed, Raised::OrbitError, "decayed"},
    {Orbit::Diverged, Raised::OrbitError, "diverged"},
};

// Whether V is a named enumerator of its enumeration: the compiler shows one by its name
// ("V = satroute::RouteFailure::Kind::NoRoute"), another value as a cast ("V = (...)6").
template <auto V>
constexpr bool is_enumerator() {
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    // The last "V = " is the one wanted, and 4 is its length, so `at` is the index of the first
    // character of the value.
    constexpr std::size_t at = signature.rfind("V = ") + 4;
    // A cast starts with a parenthesis and a bare number with a digit; an identifier can start
    // with neither.
    return signature[at] != '(' && (signature[at] < '0' || signature[at] > '9');
}

// The number of enumerators of Kind, numbered from 0 as they are when none is given a value.
template <typename Kind, std::size_t N = 0>
constexpr std::size_t kind_count() {
    // Counts by recursion: with enumerators 0 to 4, N = 0 to 4 each go one deeper and N = 5
    // returns 5. The `if constexpr` is what ends it, since a plain `if` would instantiate the next
    // N without limit. A gap in the numbering would end the count early.
    if constexpr (is_enumerator<static_cast<Kind>(N)>()) {
        return kind_count<Kind, N + 1>();
    } else {
        return N;
    }
}

// Whether the table lists every kind of Kind, each once, in the order of its enumeration.
template <typename Kind>
constexpr bool lists_every(std::size_t count) {
    // `next` is the number the next row of this Kind must have. Rows of other enumerations are
    // passed over, so only the order within one enumeration counts.
    std::size_t next = 0;
    for (const Entry& entry : kRaised) {
        if (const Kind* kind = std::get_if<Kind>(&entry.kind)) {
            // Fails on a repeated, skipped or misplaced kind: were Route::UnknownGoal (2) listed
            // after Route::NegativeLink (3), the scan would meet 3 while expecting 2.
            if (static_cast<std::size_t>(*kind) != next) return false;
            ++next;
        }
    }
    // Catches kinds missing at the end, which the loop can't notice.
    return next == count;
}

// These checks stop the build when a kind is added without a row. Load has 8 rows, so a ninth
// enumerator makes kind_count 9 while `next` ends at 8.
static_assert(lists_every<Load>(kind_count<Load>()), "a LoadFailure kind raises no Python class");
static_assert(lists_every<Build>(kind_count<Build>()),
              "a BuildFailure kind raises no Python class");
static_assert(lists_every<Route>(kind_count<Route>()),
              "a RouteFailure kind raises no Python class");
static_assert(lists_every<Decode>(kind_count<Decode>()),
              "a StepDecodeFailure kind raises no Python class");
static_assert(lists_every<Orbit>(kind_count<Orbit>()),
              "an OrbitFailure kind raises no Python class");
// The five counts, 8 + 4 + 7 + 5 + 5, must make up all 29 rows. This also catches rows of a
// further enumeration added to AnyKind without a check of its own above.
static_assert(std::size(kRaised) == kind_count<Load>() + kind_count<Build>() + kind_count<Route>() +
                                        kind_count<Decode>() + kind_count<Orbit>());

template <typename Kind>
constexpr const Entry& entry_of(Kind kind) {
    // get_if matches on the type first, then the value is compared. The result refers into the
    // static table, so callers may hold it as long as they like.
    for (const Entry& entry : kRaised) {
        if (const Kind* listed = std::get_if<Kind>(&entry.kind); listed && *listed == kind) {
            return entry;
        }
    }
    return kRaised[0];  // never: every kind is listed
}

// The module's exception classes, made once when the module is imported and kept for the life
// of the process (an extension module is never unloaded).
struct ExceptionTypes {
    // Raw pointers, each owning one reference that is never released. A static py::object would
    // drop its reference at process exit, when the interpreter may be gone.
    PyObject* load_error = nullptr;
    PyObject* route_error = nullptr;
    PyObject* unknown_start = nullptr;
    PyObject* no_route = nullptr;
    PyObject* unknown_goal = nullptr;
    PyObject* negative_link = nullptr;
    PyObject* orbit_error = nullptr;
};
// All null until bind_errors fills them, so the raise functions below must not run before it.
ExceptionTypes exception_types;

// The result is a borrowed reference: the module's classes are kept by exception_types and
// Python's own by the interpreter, so callers must not release it.
PyObject* class_of(Raised raised) {
    switch (raised) {
        case Raised::LoadError:
            return exception_types.load_error;
        case Raised::UnknownStart:
            return exception_types.unknown_start;
        case Raised::NoRoute:
            return exception_types.no_route;
        case Raised::UnknownGoal:
            return exception_types.unknown_goal;
        case Raised::NegativeLink:
            return exception_types.negative_link;
        case Raised::OrbitError:
            return exception_types.orbit_error;
        case Raised::OSError:
            return PyExc_OSError;
        case Raised::MemoryError:
            return PyExc_MemoryError;
        case Raised::ValueError:
            return PyExc_ValueError;
        case Raised::KeyboardInterrupt:
            return PyExc_KeyboardInterrupt;
    }
    return PyExc_RuntimeError;  // never: every class is listed
}

// Python needs the dotted name and splits it at the last dot: "satroute.NoRoute" gives a class
// NoRoute whose __module__ is "satroute". The caller owns the returned reference.
PyObject* new_exception_type(py::module_& m, const char* name, PyObject* base, const char* doc) {
    const std::string qualified = std::string("satroute.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    if (type == nullptr) throw py::error_already_set();
    m.add_object(name, py::handle(type));  // the module holds a reference of its own
    return type;
}

template <typename Number>
py::object optional_number(const std::optional<Number>& value) {
    // Tests for presence, not for zero: a stored 0 reaches Python as 0, and only a missing value
    // becomes None.
    if (!value) return py::none();
    return py::int_(*value);
}

// Raises `error`, an exception instance, in Python.
[[noreturn]] void raise_error(const py::object& error) {
    // The class is read from the instance because calling OSError may return a subclass. Passing
    // the instance itself keeps the attributes set on it; error_already_set then takes the pending
    // error and carries it through C++ as an exception.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// An instance of the class `entry` raises, of `message`.
py::object error_of(const Entry& entry, const std::string& message) {
    return py::handle(class_of(entry.raised))(message);
}

}  // namespace

// Base classes must be made before the classes derived from them: a base still null would make
// Python fall back to Exception without an error. The tree lets `except NoRoute` catch UnknownGoal
// too, and `except ValueError` catch LoadError and OrbitError.
void bind_errors(py::module_& m) {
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
    exception_types.orbit_error =
        new_exception_type(m, "OrbitError", PyExc_ValueError, docs::OrbitError);
}

// Never returns: it ends in a MemoryError, an OSError or a LoadError with attributes. `message`,
// when given, replaces the failure's own description, except for an OSError, whose text comes from
// the error number.
void raise_load_failure(const satroute::LoadFailure& failure,
                        const std::optional<std::string>& message) {
    const Entry& entry = entry_of(failure.kind);
    // Handled before the path is converted, so that running out of memory costs no more Python
    // objects than the exception needs.
    if (entry.raised == Raised::MemoryError) {
        raise_error(error_of(entry, message.value_or(failure.describe())));
    }
    const py::str path = path_text(failure.path);
    if (entry.raised == Raised::OSError) {
        const py::object text = py::module_::import("os").attr("strerror")(failure.os_error);
        // With an error number as first argument, Python picks the matching subclass: ENOENT gives
        // FileNotFoundError.
        raise_error(py::handle(class_of(entry.raised))(failure.os_error, text, path));
    }
    const py::object error = error_of(entry, message.value_or(failure.describe()));
    error.attr("role") = py::str(satroute::role_name(failure.role));
    error.attr("path") = path;
    error.attr("kind") = entry.text;
    error.attr("line") = optional_number(failure.line);
    error.attr("byte") = optional_number(failure.byte);
    error.attr("record") = optional_number(failure.record);
    error.attr("field") = optional_number(failure.field);
    // 0 stands for no system error and becomes None. Both branches are cast to py::object because
    // the conditional operator needs one common type.
    error.attr("os_error") =
        failure.os_error != 0 ? py::object(py::int_(failure.os_error)) : py::object(py::none());
    error.attr("detail") = failure.detail;
    // A row belongs to links given in memory, not to a file. It is set anyway so that every
    // LoadError has the same attributes, whichever function raised it.
    error.attr("row") = py::none();
    raise_error(error);
}

// Raises the same LoadError as raise_load_failure, for input that came from no file: `path` is
// None and `row` tells the place instead.
void raise_build_failure(const satroute::BuildFailure& failure) {
    const Entry& entry = entry_of(failure.kind);
    const py::object error = error_of(entry, failure.describe());
    // raise_error doesn't return, so the attributes below go only on a LoadError.
    if (entry.raised == Raised::MemoryError) raise_error(error);
    error.attr("role") = py::str(satroute::role_name(failure.role));
    error.attr("path") = py::none();
    error.attr("row") = py::int_(failure.row);
    error.attr("kind") = entry.text;
    for (const char* none : {"line", "byte", "record", "os_error"})
        error.attr(none) = py::none();
    // Only InvalidUtf8 points at a single field; for the other kinds `field` is None.
    error.attr("field") = failure.kind == satroute::BuildFailure::Kind::InvalidUtf8
                              ? py::object(py::int_(failure.field))
                              : py::object(py::none());
    error.attr("detail") = failure.describe();
    raise_error(error);
}

// The goal is passed apart from the failure so that the caller decides what Python sees; nullopt
// gives None.
void raise_route_failure(const satroute::RouteFailure& failure,
                         const std::optional<std::string>& goal,
                         const std::optional<std::string>& message) {
    const Entry& entry = entry_of(failure.kind);
    const py::object error = error_of(entry, message.value_or(failure.describe()));
    // These two are raised bare. The ValueError of InvalidCount does go on, and gets `start` and
    // `goal` like a RouteError.
    if (entry.raised == Raised::MemoryError || entry.raised == Raised::KeyboardInterrupt) {
        raise_error(error);
    }
    error.attr("start") = failure.start;
    error.attr("goal") = goal ? py::object(py::str(*goal)) : py::object(py::none());
    // Only NegativeLink has these three attributes; reading them on another route error raises
    // AttributeError.
    if (failure.kind == satroute::RouteFailure::Kind::NegativeLink) {
        error.attr("source") = failure.source;
        error.attr("target") = failure.target;
        error.attr("cost") = failure.cost;
    }
    raise_error(error);
}

// Unwraps the failure inside the sweep's and hands it to the function for its type, with the
// sweep's description as the message so that the context isn't lost.
void raise_sweep_failure(const satroute::SweepFailure& failure) {
    const std::string message = failure.describe();
    if (const auto* load = std::get_if<satroute::LoadFailure>(&failure.failure)) {
        // OSError(errno, strerror, filename): the file name holds the folder.
        if (load->kind == satroute::LoadFailure::Kind::Open) raise_load_failure(*load);
        // Reached only for kinds other than Open, since the call above always throws.
        raise_load_failure(*load, message);
    }
    const auto& route = std::get<satroute::RouteFailure>(failure.failure);
    // An empty goal name means there is none, and `goal` becomes None rather than "".
    raise_route_failure(route, route.goal.empty() ? std::nullopt : std::optional(route.goal),
                        message);
}

void raise_decode_failure(const satroute::StepDecodeFailure& failure) {
    const Entry& entry = entry_of(failure.kind);
    // pybind11 raises it as MemoryError("std::bad_alloc"), as for any other shortage.
    if (entry.raised == Raised::MemoryError) throw std::bad_alloc();
    // The message is the table's fixed text, such as "truncated sweep step rows"; no attributes
    // are added.
    raise_error(error_of(entry, entry.text));
}

void raise_orbit_failure(const satroute::OrbitFailure& failure) {
    const Entry& entry = entry_of(failure.kind);
    // Worked out before the kinds part ways, since it is the OSError's file name as well as the
    // OrbitError's `file`.
    const py::object file =
        failure.file.empty() ? py::object(py::none()) : py::object(path_text(failure.file));
    if (entry.raised == Raised::OSError) {
        const py::object text = py::module_::import("os").attr("strerror")(failure.os_error);
        raise_error(py::handle(class_of(entry.raised))(failure.os_error, text, file));
    }
    const py::object error = error_of(entry, failure.describe());
    error.attr("kind") = entry.text;
    error.attr("file") = file;
    error.attr("line") =
        failure.line != 0 ? py::object(py::int_(failure.line)) : py::object(py::none());
    // `detail` is the bare message, while str() of the exception gives the full text from
    // describe().
    error.attr("detail") = failure.message;
    raise_error(error);
}

}  // namespace satroute_python
