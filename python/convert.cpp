// Conversions between Python and C++ that every part of the module uses.
#include <Python.h>

#include "binding.h"

namespace satroute_python {

unsigned long main_thread_ident = 0;

// The public name exists from Python 3.13 on; older versions offer the same test only under its
// underscored name.
bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// `what` opens the error message: name_of applied to the int 5 with "every node" raises TypeError
// "every node must be a str, not int".
std::string name_of(const py::handle& name, const char* what) {
    if (!PyUnicode_Check(name.ptr())) {
        throw py::type_error(std::string(what) + " must be a str, not " +
                             Py_TYPE(name.ptr())->tp_name);
    }
    Py_ssize_t size = 0;
    // Null means the str has no UTF-8 form, as with a lone surrogate, and Python's error is
    // already set. The buffer belongs to the str object, so the result is a copy, taken by length
    // because a str may hold NUL characters.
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
    // Asking for the size above turns off Python's own check for NUL bytes. Without this one, a
    // system call would stop at the first NUL and open a different, shorter path.
    if (native.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return std::filesystem::path(native);
}

// Call it only inside a catch block: the bare throw passes on the exception being handled, and
// with none in flight it ends the process.
void raise_with_memory_message(py::error_already_set& error, const std::string& what) {
    if (!error.matches(PyExc_MemoryError)) throw;
    PyErr_SetString(PyExc_MemoryError, what.c_str());
    throw py::error_already_set();
}

// The inverse of the encoding in path_of: bytes that don't decode become surrogate escapes where
// the platform uses them, so such a path can still be shown and passed back.
py::str path_text(const std::filesystem::path& path) {
    const std::string& native = path.native();
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(native.data(), static_cast<Py_ssize_t>(native.size()));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::str text_of(const std::string& name) {
    // The null error handler means strict decoding: invalid UTF-8 raises UnicodeDecodeError.
    PyObject* text =
        PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), nullptr);
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::str text(std::string_view name) {
    return text_of(std::string(name));
}

std::vector<std::string> avoided_nodes(const py::iterable& nodes) {
    // A str is iterable too, so "AB" would otherwise be taken as the two nodes "A" and "B".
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
        // Copying into a tuple lets lists and generators serve as pairs, and walks a generator
        // only once.
        const py::tuple pair = py::tuple(py::reinterpret_borrow<py::iterable>(link));
        if (pair.size() != 2) {
            throw py::type_error("every link must be a (source, target) pair of str");
        }
        pairs.emplace_back(name_of(pair[0], "a link's source"),
                           name_of(pair[1], "a link's target"));
    }
    return pairs;
}

}  // namespace satroute_python
