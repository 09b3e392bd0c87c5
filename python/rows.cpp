// Link rows from Python objects: the columns are walked here, in C++; numbers are read through
// the buffer protocol (numpy arrays, array.array, memoryview) where a column has it, names as
// the UTF-8 text Python keeps with each str.
#include "rows.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace satroute_python {

namespace {

using satroute::FileRole;

// Every so many rows a long call lets Python run its signal handlers (Ctrl-C).
constexpr Py_ssize_t kRowsBetweenSignalChecks = 1 << 16;

std::string rows_of(FileRole role) {
    return std::string(satroute::role_name(role)) + " rows";
}

[[noreturn]] void raise_type_error(FileRole role, Py_ssize_t row, const std::string& what) {
    throw py::type_error(rows_of(role) + ", row " + std::to_string(row) + ": " + what);
}

void check_signals(Py_ssize_t row) {
    if (row % kRowsBetweenSignalChecks == kRowsBetweenSignalChecks - 1 &&
        PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
}

// The UTF-8 text of a name; `column` says which in an error.
std::string_view name_at(PyObject* item, FileRole role, Py_ssize_t row, const char* column) {
    if (!PyUnicode_Check(item)) {
        raise_type_error(role, row,
                         std::string(column) + " must be a str, not " + Py_TYPE(item)->tp_name);
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(item, &size);
    if (text == nullptr) throw py::error_already_set();  // a lone surrogate: UnicodeEncodeError
    return {text, static_cast<std::size_t>(size)};
}

double number_at(PyObject* item, FileRole role, Py_ssize_t row) {
    if (PyFloat_CheckExact(item)) return PyFloat_AS_DOUBLE(item);
    if (PyUnicode_Check(item) || PyBytes_Check(item) || item == Py_None) {
        raise_type_error(role, row,
                         std::string("Range must be a number, not ") + Py_TYPE(item)->tp_name);
    }
    const double value = PyFloat_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        raise_type_error(role, row,
                         std::string("Range must be a number, not ") + Py_TYPE(item)->tp_name);
    }
    return value;
}

// A column as a sequence whose items are read without a Python call each: a list or tuple as it
// is; a numpy array or pandas Series through its tolist(), which makes its items in C.
class ItemColumn {
  public:
    ItemColumn(const py::handle& column, FileRole role, const char* name) {
        py::object source = py::reinterpret_borrow<py::object>(column);
        if (!PyList_Check(source.ptr()) && !PyTuple_Check(source.ptr()) &&
            py::hasattr(source, "tolist")) {
            source = source.attr("tolist")();
        }
        if (PyUnicode_Check(source.ptr()) || PyBytes_Check(source.ptr())) {
            throw py::type_error(rows_of(role) + ": the column " + name +
                                 " must be a sequence, not a single " +
                                 Py_TYPE(source.ptr())->tp_name);
        }
        const std::string message = rows_of(role) + ": the column " + name + " must be a sequence";
        fast_ = py::reinterpret_steal<py::object>(PySequence_Fast(source.ptr(), message.c_str()));
        if (!fast_) throw py::error_already_set();
    }
    [[nodiscard]] Py_ssize_t size() const { return PySequence_Fast_GET_SIZE(fast_.ptr()); }
    [[nodiscard]] PyObject* operator[](Py_ssize_t i) const {
        return PySequence_Fast_ITEMS(fast_.ptr())[i];
    }

  private:
    py::object fast_;
};

// A column of numbers: through the buffer protocol when it offers one of one dimension, of
// floating-point or integer items; otherwise a sequence of numbers.
class NumberColumn {
  public:
    NumberColumn(const py::handle& column, FileRole role) : role_(role) {
        py::object source = py::reinterpret_borrow<py::object>(column);
        if (py::hasattr(source, "to_numpy")) source = source.attr("to_numpy")();  // a Series
        if (PyObject_CheckBuffer(source.ptr()) &&
            PyObject_GetBuffer(source.ptr(), &view_, PyBUF_RECORDS_RO) == 0) {
            has_view_ = true;
            if (view_.ndim == 1 && read_format()) {
                size_ = view_.shape[0];
                return;
            }
            PyBuffer_Release(&view_);
            has_view_ = false;
        }
        PyErr_Clear();  // no buffer, or not one of numbers: read it as a sequence
        items_.emplace(source, role, "Range");
        size_ = items_->size();
    }
    NumberColumn(const NumberColumn&) = delete;
    NumberColumn& operator=(const NumberColumn&) = delete;
    ~NumberColumn() {
        if (has_view_) PyBuffer_Release(&view_);
    }

    [[nodiscard]] Py_ssize_t size() const { return size_; }
    [[nodiscard]] double operator[](Py_ssize_t i) const {
        if (items_) return number_at((*items_)[i], role_, i);
        const char* at = static_cast<const char*>(view_.buf) + i * view_.strides[0];
        switch (kind_) {
            case Kind::Float:
                return view_.itemsize == 8 ? load<double>(at) : load<float>(at);
            case Kind::Signed:
                return static_cast<double>(view_.itemsize == 8   ? load<std::int64_t>(at)
                                           : view_.itemsize == 4 ? load<std::int32_t>(at)
                                           : view_.itemsize == 2 ? load<std::int16_t>(at)
                                                                 : load<std::int8_t>(at));
            case Kind::Unsigned:
                return static_cast<double>(view_.itemsize == 8   ? load<std::uint64_t>(at)
                                           : view_.itemsize == 4 ? load<std::uint32_t>(at)
                                           : view_.itemsize == 2 ? load<std::uint16_t>(at)
                                                                 : load<std::uint8_t>(at));
        }
        return 0.0;
    }

  private:
    enum class Kind { Float, Signed, Unsigned };

    template <typename T>
    static T load(const char* at) {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }

    // Whether the items are numbers this reads: native byte order, a float or integer code.
    bool read_format() {
        std::string_view format = view_.format != nullptr ? view_.format : "B";
        if (!format.empty() && (format[0] == '@' || format[0] == '=' || format[0] == '<')) {
            format.remove_prefix(1);
        }
        if (format.size() != 1) return false;
        const char code = format[0];
        const auto size = view_.itemsize;
        if ((code == 'd' || code == 'f') && (size == 8 || size == 4)) {
            kind_ = Kind::Float;
            return true;
        }
        const bool sized = size == 1 || size == 2 || size == 4 || size == 8;
        if (std::string_view("bhilqn").find(code) != std::string_view::npos && sized) {
            kind_ = Kind::Signed;
            return true;
        }
        if (std::string_view("BHILQN").find(code) != std::string_view::npos && sized) {
            kind_ = Kind::Unsigned;
            return true;
        }
        return false;
    }

    FileRole role_;
    Py_buffer view_{};
    bool has_view_ = false;
    Kind kind_ = Kind::Float;
    Py_ssize_t size_ = 0;
    std::optional<ItemColumn> items_;
};

py::object column(const py::handle& table, FileRole role, const char* name) {
    PyObject* found = PyObject_GetItem(table.ptr(), py::str(name).ptr());
    if (found == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error(rows_of(role) + " have no column " + name +
                              ": a DataFrame or mapping of rows has the columns Source, Dest "
                              "and Range");
    }
    return py::reinterpret_steal<py::object>(found);
}

std::optional<satroute::BuildFailure> add_columns(satroute::NetworkBuilder& builder, FileRole role,
                                                  const py::handle& table) {
    const py::object source_column = column(table, role, "Source");
    const py::object dest_column = column(table, role, "Dest");
    const py::object range_column = column(table, role, "Range");
    const ItemColumn sources(source_column, role, "Source");
    const ItemColumn dests(dest_column, role, "Dest");
    const NumberColumn ranges(range_column, role);
    const Py_ssize_t rows = sources.size();
    if (dests.size() != rows || ranges.size() != rows) {
        throw py::value_error(rows_of(role) + ": the columns Source, Dest and Range have " +
                              std::to_string(rows) + ", " + std::to_string(dests.size()) + " and " +
                              std::to_string(ranges.size()) + " rows");
    }
    for (Py_ssize_t i = 0; i < rows; ++i) {
        check_signals(i);
        if (auto failure = builder.add(role, name_at(sources[i], role, i, "Source"),
                                       name_at(dests[i], role, i, "Dest"), ranges[i])) {
            return failure;
        }
    }
    return std::nullopt;
}

std::optional<satroute::BuildFailure> add_tuples(satroute::NetworkBuilder& builder, FileRole role,
                                                 const py::handle& rows) {
    const auto iterator = py::reinterpret_steal<py::object>(PyObject_GetIter(rows.ptr()));
    if (!iterator) {
        PyErr_Clear();
        throw py::type_error(rows_of(role) +
                             " must be an iterable of (source, target, range) tuples, a "
                             "DataFrame or a mapping of columns, not " +
                             Py_TYPE(rows.ptr())->tp_name);
    }
    for (Py_ssize_t i = 0;; ++i) {
        check_signals(i);
        const auto item = py::reinterpret_steal<py::object>(PyIter_Next(iterator.ptr()));
        if (!item) {
            if (PyErr_Occurred() != nullptr) throw py::error_already_set();
            return std::nullopt;
        }
        if (PyUnicode_Check(item.ptr()) || !PySequence_Check(item.ptr())) {
            raise_type_error(role, i,
                             std::string("a row must be a (source, target, range) tuple, not ") +
                                 Py_TYPE(item.ptr())->tp_name);
        }
        const auto fields = py::reinterpret_steal<py::object>(
            PySequence_Fast(item.ptr(), "a row must be a (source, target, range) tuple"));
        if (!fields) throw py::error_already_set();
        if (PySequence_Fast_GET_SIZE(fields.ptr()) != 3) {
            raise_type_error(role, i,
                             "a row must be a (source, target, range) tuple, not one of " +
                                 std::to_string(PySequence_Fast_GET_SIZE(fields.ptr())) + " items");
        }
        PyObject** field = PySequence_Fast_ITEMS(fields.ptr());
        if (auto failure = builder.add(role, name_at(field[0], role, i, "the source"),
                                       name_at(field[1], role, i, "the target"),
                                       number_at(field[2], role, i))) {
            return failure;
        }
    }
}

}  // namespace

std::optional<satroute::BuildFailure> add_rows(satroute::NetworkBuilder& builder, FileRole role,
                                               const py::handle& rows) {
    if (PyUnicode_Check(rows.ptr()) || PyBytes_Check(rows.ptr())) {
        throw py::type_error(rows_of(role) +
                             " must be an iterable of (source, target, range) tuples, a "
                             "DataFrame or a mapping of columns, not " +
                             Py_TYPE(rows.ptr())->tp_name);
    }
    // A DataFrame or a mapping: columns by name.
    if (PyDict_Check(rows.ptr()) || py::hasattr(rows, "keys")) {
        return add_columns(builder, role, rows);
    }
    return add_tuples(builder, role, rows);
}

}  // namespace satroute_python
