// Link rows from Python objects: the columns are walked here, in C++; numbers are read through
// the buffer protocol (numpy arrays, array.array, memoryview) where a column has it, names as
// the UTF-8 text Python keeps with each str.
#include "rows.h"

#include <cstdint>
#include <cstring>
#include <limits>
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

// Runs Python's signal handlers every so many rows; whether it did (and so may have run code that
// changed the rows).
bool checked_signals(Py_ssize_t row) {
    if (row % kRowsBetweenSignalChecks != kRowsBetweenSignalChecks - 1) return false;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return true;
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

// An int as a double; one too large for a double is the infinity of its sign, as a file's 1e400
// is. Runs none of the caller's code.
double int_value(PyObject* number) {
    const double value = PyLong_AsDouble(number);
    if (value != -1.0 || PyErr_Occurred() == nullptr) return value;
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();
    int sign = 0;
    (void)PyLong_AsLongAndOverflow(number, &sign);  // sign: +1 or -1, as it overflowed
    return sign < 0 ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
}

// Whether reading `item` as a number runs no Python code of the caller's (a float, or a float
// subclass, whose own value is read; an int or bool).
bool plain_number(PyObject* item) {
    return PyFloat_Check(item) || PyLong_CheckExact(item) || PyBool_Check(item);
}

[[noreturn]] void raise_not_a_number(PyObject* item, FileRole role, Py_ssize_t row,
                                     const char* column) {
    raise_type_error(role, row,
                     std::string(column) + " must be a number, not " + Py_TYPE(item)->tp_name);
}

// A Range as Python's float() reads it, but for an int too large for a double: the infinity of
// its sign. Other objects than plain_number() ones run their __float__ or __index__; the caller
// keeps `item` alive meanwhile.
double number_at(PyObject* item, FileRole role, Py_ssize_t row, const char* column = "Range") {
    if (PyFloat_Check(item)) return PyFloat_AS_DOUBLE(item);
    if (PyLong_CheckExact(item) || PyBool_Check(item)) return int_value(item);
    if (PyUnicode_Check(item) || PyBytes_Check(item) || item == Py_None) {
        raise_not_a_number(item, role, row, column);
    }
    const PyNumberMethods* methods = Py_TYPE(item)->tp_as_number;
    if (methods != nullptr && methods->nb_float == nullptr && methods->nb_index != nullptr) {
        const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(item));
        if (!index) {
            PyErr_Clear();
            raise_not_a_number(item, role, row, column);
        }
        return int_value(index.ptr());
    }
    const double value = PyFloat_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        // An int subclass whose int.__float__ overflowed.
        if (PyLong_Check(item) && PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            return int_value(item);
        }
        PyErr_Clear();
        raise_not_a_number(item, role, row, column);
    }
    return value;
}

[[noreturn]] void raise_changed(FileRole role, const std::string& what, Py_ssize_t was,
                                Py_ssize_t now) {
    throw py::value_error(rows_of(role) + ": " + what + " changed while it was read (from " +
                          std::to_string(was) + " to " + std::to_string(now) +
                          " rows): keep the rows as they are until from_rows() returns");
}

// A tuple of the items of `list`, owned: what the caller's code does to the list after this
// touches it no more. `size` is what the list held; a list of another size by now (the tuple's
// allocation can run a collection, and its finalizers) is a ValueError.
py::object snapshot(PyObject* list, Py_ssize_t size, FileRole role, const std::string& what) {
    auto copy = py::reinterpret_steal<py::object>(PyTuple_New(size));
    if (!copy) throw py::error_already_set();
    if (PyList_GET_SIZE(list) != size) raise_changed(role, what, size, PyList_GET_SIZE(list));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        Py_INCREF(item);
        PyTuple_SET_ITEM(copy.ptr(), i, item);
    }
    return copy;
}

// A column as a sequence whose items are read without a Python call each: a list or tuple as it
// is; a numpy array of objects (what a pandas column of str holds) in place, by the address and
// strides its __array_interface__ gives; any other sequence (a numpy array of str, say) through
// its tolist(), which makes its items in C.
//
// A list or array is the caller's, read where it is while none of the caller's code runs. Before
// any does (a Range's __float__), own() takes the items into a tuple of this column's own, which
// that code cannot change; after a signal handler may have run, refresh() finds a list's items
// again (and a list of another size is a ValueError).
class ItemColumn {
  public:
    ItemColumn(const py::handle& column, FileRole role, const char* name)
        : role_(role), name_(name) {
        py::object source = py::reinterpret_borrow<py::object>(column);
        if (PyUnicode_Check(source.ptr()) || PyBytes_Check(source.ptr())) {
            throw py::type_error(rows_of(role) + ": the column " + name +
                                 " must be a sequence, not a single " +
                                 Py_TYPE(source.ptr())->tp_name);
        }
        if (!PyList_Check(source.ptr()) && !PyTuple_Check(source.ptr())) {
            if (py::hasattr(source, "to_numpy")) source = source.attr("to_numpy")();  // a Series
            if (read_in_place(source)) return;
            if (py::hasattr(source, "tolist")) source = source.attr("tolist")();
        }
        const std::string message = rows_of(role) + ": the column " + name + " must be a sequence";
        kept_ = py::reinterpret_steal<py::object>(PySequence_Fast(source.ptr(), message.c_str()));
        if (!kept_) throw py::error_already_set();
        items_ = reinterpret_cast<const char*>(PySequence_Fast_ITEMS(kept_.ptr()));
        size_ = PySequence_Fast_GET_SIZE(kept_.ptr());
    }
    [[nodiscard]] Py_ssize_t size() const { return size_; }
    [[nodiscard]] PyObject* operator[](Py_ssize_t i) const {
        PyObject* item = nullptr;
        std::memcpy(&item, items_ + i * stride_, sizeof item);
        return item;
    }

    // Takes the items into a tuple of its own, if they are not already.
    void own() {
        if (PyList_Check(kept_.ptr())) {
            kept_ = snapshot(kept_.ptr(), size_, role_, column_name());
        } else if (in_place_) {
            // The array cannot move or be resized while it is held; its items are copied as
            // they are once the tuple is made.
            auto copy = py::reinterpret_steal<py::object>(PyTuple_New(size_));
            if (!copy) throw py::error_already_set();
            for (Py_ssize_t i = 0; i < size_; ++i) {
                PyObject* item = (*this)[i];
                Py_INCREF(item);
                PyTuple_SET_ITEM(copy.ptr(), i, item);
            }
            kept_ = std::move(copy);
            in_place_ = false;
        } else {
            return;  // a tuple: no Python code changes it
        }
        items_ = reinterpret_cast<const char*>(PySequence_Fast_ITEMS(kept_.ptr()));
        stride_ = sizeof(PyObject*);
    }

    // Finds a list's items again, after Python code may have run.
    void refresh() {
        if (!PyList_Check(kept_.ptr())) return;
        if (PyList_GET_SIZE(kept_.ptr()) != size_) {
            raise_changed(role_, column_name(), size_, PyList_GET_SIZE(kept_.ptr()));
        }
        items_ = reinterpret_cast<const char*>(PySequence_Fast_ITEMS(kept_.ptr()));
    }

  private:
    [[nodiscard]] std::string column_name() const { return std::string("the column ") + name_; }

    // A one-dimensional numpy array of objects: its items are the array's own references, kept
    // alive with it (the GIL is held while the rows are read; own() copies them before any
    // Python code could change the array).
    bool read_in_place(const py::object& array) {
        if (!py::hasattr(array, "__array_interface__")) return false;
        const py::dict interface = array.attr("__array_interface__");
        if (!interface.contains("typestr") || interface["typestr"].cast<std::string>() != "|O") {
            return false;
        }
        const py::tuple shape = interface["shape"];
        if (shape.size() != 1) return false;
        const py::object strides =
            interface.contains("strides") ? py::object(interface["strides"]) : py::none();
        kept_ = array;
        items_ =
            reinterpret_cast<const char*>(py::tuple(interface["data"])[0].cast<std::uintptr_t>());
        size_ = shape[0].cast<Py_ssize_t>();
        stride_ = strides.is_none() ? static_cast<Py_ssize_t>(sizeof(PyObject*))
                                    : py::tuple(strides)[0].cast<Py_ssize_t>();
        in_place_ = true;
        return true;
    }

    FileRole role_;
    const char* name_;
    py::object kept_;
    const char* items_ = nullptr;
    Py_ssize_t size_ = 0;
    Py_ssize_t stride_ = sizeof(PyObject*);
    bool in_place_ = false;
};

// A column of numbers: through the buffer protocol when it offers one of one dimension, of
// floating-point or integer items; otherwise a sequence of numbers.
class NumberColumn {
  public:
    NumberColumn(const py::handle& column, FileRole role, const char* name = "Range")
        : role_(role), name_(name) {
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
        items_.emplace(source, role, name);
        size_ = items_->size();
    }
    NumberColumn(const NumberColumn&) = delete;
    NumberColumn& operator=(const NumberColumn&) = delete;
    ~NumberColumn() {
        if (has_view_) PyBuffer_Release(&view_);
    }
    // A buffer's numbers are held by the view: only a sequence of numbers needs these.
    void own() {
        if (items_) items_->own();
    }
    void refresh() {
        if (items_) items_->refresh();
    }

    [[nodiscard]] Py_ssize_t size() const { return size_; }
    // Row i's Range. `before_code` is called before an item runs Python code to give its number
    // (its __float__ or __index__): it makes every column of the rows their own.
    template <typename BeforeCode>
    [[nodiscard]] double at(Py_ssize_t i, const BeforeCode& before_code) const {
        if (items_) {
            PyObject* item = (*items_)[i];
            if (!plain_number(item)) {
                before_code();
                item = (*items_)[i];  // held by the tuple own() made
            }
            return number_at(item, role_, i, name_);
        }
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
    const char* name_;  // the column's, for its errors
    Py_buffer view_{};
    bool has_view_ = false;
    Kind kind_ = Kind::Float;
    Py_ssize_t size_ = 0;
    std::optional<ItemColumn> items_;
};

// The cost column of a DataFrame or mapping, or a ValueError naming the columns it has.
py::object cost_column_of(const py::handle& table, FileRole role, const std::string& name) {
    PyObject* found = PyObject_GetItem(table.ptr(), py::str(name).ptr());
    if (found == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
        std::string columns;
        try {
            columns = py::repr(py::list(table.attr("keys")())).cast<std::string>();
        } catch (py::error_already_set&) {
            columns = "(columns not listed)";
        }
        throw py::value_error(rows_of(role) + " have no column " + name +
                              ", the cost column of cost=\"column:" + name +
                              "\"; their columns are " + columns);
    }
    return py::reinterpret_steal<py::object>(found);
}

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
                                                  const py::handle& table,
                                                  const std::string& cost_column) {
    const py::object source_column = column(table, role, "Source");
    const py::object dest_column = column(table, role, "Dest");
    const py::object range_column = column(table, role, "Range");
    const py::object value_column =
        cost_column.empty() ? py::object() : cost_column_of(table, role, cost_column);
    ItemColumn sources(source_column, role, "Source");
    ItemColumn dests(dest_column, role, "Dest");
    NumberColumn ranges(range_column, role);
    std::optional<NumberColumn> values;
    if (value_column) values.emplace(value_column, role, cost_column.c_str());
    // Each column's conversion (to_numpy(), tolist()) may have run code that changed another.
    const auto refresh = [&] {
        sources.refresh();
        dests.refresh();
        ranges.refresh();
        if (values) values->refresh();
    };
    const auto own = [&] {
        sources.own();
        dests.own();
        ranges.own();
        if (values) values->own();
    };
    refresh();
    const Py_ssize_t rows = sources.size();
    if (dests.size() != rows || ranges.size() != rows) {
        throw py::value_error(rows_of(role) + ": the columns Source, Dest and Range have " +
                              std::to_string(rows) + ", " + std::to_string(dests.size()) + " and " +
                              std::to_string(ranges.size()) + " rows");
    }
    if (values && values->size() != rows) {
        throw py::value_error(rows_of(role) + ": the cost column " + cost_column + " has " +
                              std::to_string(values->size()) + " rows, the column Source " +
                              std::to_string(rows));
    }
    for (Py_ssize_t i = 0; i < rows; ++i) {
        if (checked_signals(i)) refresh();
        // The numbers first: what runs to read them runs before the names are looked at.
        const double range = ranges.at(i, own);
        const double value = values ? values->at(i, own) : 0.0;
        if (auto failure = builder.add(role, name_at(sources[i], role, i, "Source"),
                                       name_at(dests[i], role, i, "Dest"), range, value)) {
            return failure;
        }
    }
    return std::nullopt;
}

// The rows of add_tuples(): a list or tuple read by index (a list as it was when the read began:
// own() takes the rows left into a tuple before any of the caller's code runs), any other
// iterable through its iterator.
class RowSource {
  public:
    RowSource(const py::handle& rows, FileRole role) : role_(role) {
        if (PyList_CheckExact(rows.ptr()) || PyTuple_CheckExact(rows.ptr())) {
            kept_ = py::reinterpret_borrow<py::object>(rows);
            size_ = PySequence_Fast_GET_SIZE(rows.ptr());
            return;
        }
        kept_ = py::reinterpret_steal<py::object>(PyObject_GetIter(rows.ptr()));
        if (!kept_) {
            PyErr_Clear();
            throw py::type_error(rows_of(role) +
                                 " must be an iterable of (source, target, range) tuples, a "
                                 "DataFrame or a mapping of columns, not " +
                                 Py_TYPE(rows.ptr())->tp_name);
        }
        iterating_ = true;
    }

    // Row i (after row i - 1), owned; a null object after the last.
    py::object next(Py_ssize_t i) {
        if (iterating_) {
            auto item = py::reinterpret_steal<py::object>(PyIter_Next(kept_.ptr()));
            if (!item && PyErr_Occurred() != nullptr) throw py::error_already_set();
            return item;
        }
        if (i >= size_) return {};
        return py::reinterpret_borrow<py::object>(PySequence_Fast_ITEMS(kept_.ptr())[i]);
    }

    void own() {
        if (PyList_Check(kept_.ptr())) kept_ = snapshot(kept_.ptr(), size_, role_, "the list");
    }

    // After a signal handler may have run: a list of the same size, or a ValueError.
    void refresh() const {
        if (PyList_Check(kept_.ptr()) && PyList_GET_SIZE(kept_.ptr()) != size_) {
            raise_changed(role_, "the list", size_, PyList_GET_SIZE(kept_.ptr()));
        }
    }

  private:
    FileRole role_;
    py::object kept_;
    Py_ssize_t size_ = 0;
    bool iterating_ = false;
};

std::optional<satroute::BuildFailure> add_tuples(satroute::NetworkBuilder& builder, FileRole role,
                                                 const py::handle& rows, bool with_value) {
    // Under a cost column a row holds its value too, fourth.
    const Py_ssize_t items = with_value ? 4 : 3;
    const std::string shape =
        with_value ? "(source, target, range, cost)" : "(source, target, range)";
    RowSource source(rows, role);
    for (Py_ssize_t i = 0;; ++i) {
        if (checked_signals(i)) source.refresh();
        const py::object item = source.next(i);
        if (!item) return std::nullopt;
        if (PyUnicode_Check(item.ptr()) || !PySequence_Check(item.ptr())) {
            raise_type_error(
                role, i,
                "a row must be a " + shape + " tuple, not " + Py_TYPE(item.ptr())->tp_name);
        }
        // A tuple or list is its own fields; any other sequence is walked into a list by its own
        // code, which must not change the rows still to be read.
        if (!PyTuple_Check(item.ptr()) && !PyList_Check(item.ptr())) source.own();
        auto fields = py::reinterpret_steal<py::object>(
            PySequence_Fast(item.ptr(), "a row must be a (source, target, range) tuple"));
        if (!fields) throw py::error_already_set();
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(fields.ptr());
        if (size != items) {
            raise_type_error(role, i,
                             "a row must be a " + shape + " tuple, not one of " +
                                 std::to_string(size) + " items");
        }
        // The numbers first. Code they run sees rows and fields that are this call's own: what
        // it changes is not read.
        if (!plain_number(PySequence_Fast_ITEMS(fields.ptr())[2]) ||
            (with_value && !plain_number(PySequence_Fast_ITEMS(fields.ptr())[3]))) {
            source.own();
            if (PyList_Check(fields.ptr())) {
                fields = snapshot(fields.ptr(), size, role, "row " + std::to_string(i));
            }
        }
        PyObject** field = PySequence_Fast_ITEMS(fields.ptr());
        const double range = number_at(field[2], role, i);
        const double value = with_value ? number_at(field[3], role, i, "the cost") : 0.0;
        if (auto failure = builder.add(role, name_at(field[0], role, i, "the source"),
                                       name_at(field[1], role, i, "the target"), range, value)) {
            return failure;
        }
    }
}

}  // namespace

std::optional<satroute::BuildFailure> add_rows(satroute::NetworkBuilder& builder, FileRole role,
                                               const py::handle& rows,
                                               const std::string& cost_column) {
    if (PyUnicode_Check(rows.ptr()) || PyBytes_Check(rows.ptr())) {
        throw py::type_error(rows_of(role) +
                             " must be an iterable of (source, target, range) tuples, a "
                             "DataFrame or a mapping of columns, not " +
                             Py_TYPE(rows.ptr())->tp_name);
    }
    // A DataFrame or a mapping: columns by name.
    if (PyDict_Check(rows.ptr()) || py::hasattr(rows, "keys")) {
        return add_columns(builder, role, rows, cost_column);
    }
    return add_tuples(builder, role, rows, !cost_column.empty());
}

}  // namespace satroute_python
