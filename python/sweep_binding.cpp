// The Python module's sweeps: one step answered (on whichever worker runs it), its rows as
// _StepRows that pickle as the library's step bytes, and the columns of the rows and of the
// changes of a whole sweep. The package's satroute._sweep drives them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "binding.h"
#include "errors.h"
#include "satroute/sweep.h"

namespace satroute_python {

// One step's rows of a sweep: a StepTable, which travels between processes (an executor's
// workers) as the bytes of encode_step_table().
struct StepRows {
    // Answers one step of a sweep in the library and turns finished steps into Python columns.
    // sweep_step() returns its rows as a StepRows, which crosses processes by pickling to encoded
    // bytes. The steps then go as one list to sweep_rows() or sweep_changes(), which read the
    // tables where they lie in the list's Python objects, so that list has to stay as it is during
    // the call. Both build their columns by index in lists sized beforehand, and make a Python
    // string once for a name that several rows share.
    satroute::StepTable table;
};

namespace {

// Used both as the pickling half of py::pickle and by __reduce__, so the bytes it gives have to
// stay readable by decode_step_rows().
py::bytes encode_step_rows(const StepRows& step) {
    return py::bytes(satroute::encode_step_table(step.table));
}

// The unpickling half: pybind11 builds the new object from the StepRows returned here.
StepRows decode_step_rows(const py::bytes& bytes) {
    // The view borrows the buffer of `bytes`, which outlives the decoding. The length is given
    // explicitly because encoded data may contain zero bytes.
    const std::string_view data(PyBytes_AS_STRING(bytes.ptr()),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    auto decoded = satroute::decode_step_table(data);
    // raise_decode_failure() has to throw: the variant holds no table here, so going on would end
    // in std::bad_variant_access below.
    if (const auto* failure = std::get_if<satroute::StepDecodeFailure>(&decoded)) {
        raise_decode_failure(*failure);
    }
    // Moved out of the variant, so that a large table is not copied.
    return StepRows{std::get<satroute::StepTable>(std::move(decoded))};
}

// Keeps the pairs in the order given, duplicates included. Each item must already be a tuple, as
// reinterpret_borrow neither checks nor converts it.
std::vector<std::pair<std::string, std::string>> pairs_of(const py::iterable& pairs) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const py::handle pair : pairs) {
        const py::tuple both = py::reinterpret_borrow<py::tuple>(pair);
        out.emplace_back(name_of(both[0], "a pair's start"), name_of(both[1], "a pair's goal"));
    }
    return out;
}

// The question from the package's BestGateway or Pairs: ("best_gateway", nodes, links) or
// ("pairs", ((start, goal), ...), nodes, links).
satroute::SweepQuestion question_of(const py::tuple& spec) {
    // The first item picks the form and fixes the places of the rest. For example, ("pairs",
    // (("a", "b"),), (), ()) gives one pair and nothing to avoid. Any kind but "best_gateway" is
    // read as pairs.
    const std::string kind = spec[0].cast<std::string>();
    if (kind == "best_gateway") {
        return satroute::BestGateway{satroute::Avoid{avoided_nodes(spec[1].cast<py::iterable>()),
                                                     avoided_links(spec[2].cast<py::iterable>())}};
    }
    // The pairs take place 1, so the avoided nodes and links stand one place later than in the
    // other form.
    return satroute::Pairs{pairs_of(spec[1].cast<py::iterable>()),
                           satroute::Avoid{avoided_nodes(spec[2].cast<py::iterable>()),
                                           avoided_links(spec[3].cast<py::iterable>())}};
}

StepRows sweep_step(std::size_t step, const py::object& folder, const py::tuple& spec, bool routes,
                    const std::string& cost) {
    // All Python arguments become C++ values before the search, which runs without the GIL and so
    // may not touch Python objects.
    const std::filesystem::path path = path_of(folder);
    const satroute::SweepQuestion question = question_of(spec);
    // Parsed before the folder is loaded, so a bad cost text fails early, as a ValueError with the
    // parser's message.
    auto rule = satroute::parse_cost_rule(cost);
    if (auto* message = std::get_if<std::string>(&rule)) throw py::value_error(*message);
    const satroute::SweepOptions options{.routes = routes,
                                         .cost = std::get<satroute::CostRule>(std::move(rule))};
    auto swept =
        released(py::handle(), [&] { return satroute::sweep_step(step, path, question, options); });
    // The failure comes back as a value and is raised only here, where the GIL is held again,
    // since setting a Python exception needs it.
    if (const auto* failure = std::get_if<satroute::SweepFailure>(&swept)) {
        raise_sweep_failure(*failure);
    }
    return StepRows{std::get<satroute::StepTable>(std::move(swept))};
}

// The pointers lead into the StepRows objects that the list holds, and are valid only while it
// holds them. List order is kept, which sweep_changes() depends on.
std::vector<const satroute::StepTable*> tables_of(const py::list& steps) {
    std::vector<const satroute::StepTable*> out;
    for (const py::handle step : steps)
        out.push_back(&step.cast<const StepRows&>().table);
    return out;
}

// Names repeated down a column (every step names the same users) are made once.
class SharedNames {
  public:
    // A new name gets an empty entry that is filled at once; a known one costs a lookup and one
    // more reference. A user named in 100 steps is thus one Python string.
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
    // A placeholder with no table, to be replaced by assignment before any row is asked for.
    StepObjects() = default;
    StepObjects(const satroute::StepTable& table, SharedNames& shared, const py::object& no_cost)
        : table_(&table) {
        // Kept in the table's own order, so the name indices that the table gives for starts,
        // goals and route nodes index this vector directly.
        names_.reserve(table.names().size());
        for (const std::string& name : table.names())
            names_.push_back(shared(name));
        costs_.reserve(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            // A row without a goal still adds an entry, the shared infinity, so that costs_ stays
            // indexed by row.
            if (table.goal_index(i) == satroute::StepTable::kNoName) {
                costs_.push_back(no_cost);
                continue;
            }
            // PyFloat_FromDouble returns a new reference, which reinterpret_steal takes over
            // without counting it again; null means that a Python error is already set.
            PyObject* cost = PyFloat_FromDouble(table.cost(i));
            if (cost == nullptr) throw py::error_already_set();
            costs_.push_back(py::reinterpret_steal<py::object>(cost));
        }
    }
    // `i` is a name index here, as found in a route, whereas start(), goal() and cost() take a
    // row.
    [[nodiscard]] const py::object& name(std::uint32_t i) const { return names_[i]; }
    [[nodiscard]] const py::object& start(std::size_t i) const {
        return names_[table_->start_index(i)];
    }
    // Returned by value, unlike start() and cost(), because None is not stored in this object.
    [[nodiscard]] py::object goal(std::size_t i) const {
        const std::uint32_t goal = table_->goal_index(i);
        return goal == satroute::StepTable::kNoName ? py::object(py::none()) : names_[goal];
    }
    [[nodiscard]] const py::object& cost(std::size_t i) const { return costs_[i]; }

  private:
    // Points at the table in the Python list, not into this object, so moving a StepObjects leaves
    // it valid.
    const satroute::StepTable* table_ = nullptr;
    std::vector<py::object> names_;
    std::vector<py::object> costs_;
};

// A list of a known size whose items are set once each, in any order.
class Column {
  public:
    // PyList_New leaves the slots null, so each index below `size` must be set before take() hands
    // the list to Python.
    explicit Column(std::size_t size)
        : list_(py::reinterpret_steal<py::list>(PyList_New(static_cast<Py_ssize_t>(size)))) {
        if (!list_) throw py::error_already_set();
    }
    // PyList_SET_ITEM takes over the reference, hence release(). It checks no bounds and does not
    // drop an earlier item, so a second set() of an index would leak the first.
    void set(std::size_t i, py::object item) {
        PyList_SET_ITEM(list_.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    void set_count(std::size_t i, std::size_t value) { set(i, steal(PyLong_FromSize_t(value))); }
    // Leaves the column without a list: call it once, after the last set().
    py::list take() { return std::move(list_); }

  private:
    static py::object steal(PyObject* made) {
        if (made == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(made);
    }
    py::list list_;
};

// First adds up the rows of all steps to size the columns, then fills them step by step.
py::dict sweep_rows(const py::list& step_list, bool routes) {
    const std::vector<const satroute::StepTable*> tables = tables_of(step_list);
    std::size_t size = 0;
    for (const satroute::StepTable* table : tables)
        size += table->size();
    Column step_column(size);
    Column start(size);
    Column goal(size);
    Column cost(size);
    Column hops(size);
    Column length_km(size);
    Column delay_ms(size);
    // Without routes this column is empty, is never filled and is left out of the result.
    Column route(routes ? size : 0);
    // Lives across the loop over the tables, so that names are shared between steps and not just
    // within one.
    SharedNames shared;
    const py::object no_cost = py::float_(std::numeric_limits<double>::infinity());
    // `i` runs through the whole sweep while `r` restarts with each table: after a step of 3 rows,
    // row 0 of the next goes to place 3.
    std::size_t i = 0;
    for (const satroute::StepTable* table : tables) {
        const StepObjects objects(*table, shared, no_cost);
        // One integer object serves all rows of the step.
        const py::object step_number = py::int_(table->step());
        for (std::size_t r = 0; r < table->size(); ++r, ++i) {
            check_signals(i);
            step_column.set(i, step_number);
            start.set(i, objects.start(r));
            goal.set(i, objects.goal(r));
            cost.set(i, objects.cost(r));
            // A row without a goal has None for its hops, beside a None goal and an infinite cost.
            if (table->goal_index(r) != satroute::StepTable::kNoName) {
                hops.set_count(i, table->hops(r));
            } else {
                hops.set(i, py::none());
            }
            length_km.set(i, py::float_(table->length_km(r)));
            delay_ms.set(i, py::float_(table->delay_ms(r)));
            if (routes) {
                // The route is a run of name indices, turned into a list of the shared name
                // objects; an empty route gives an empty list.
                const auto names = table->route(r);
                Column nodes(names.size());
                for (std::size_t j = 0; j < names.size(); ++j)
                    nodes.set(j, objects.name(names[j]));
                route.set(i, nodes.take());
            }
        }
    }
    // A dict keeps the order of insertion, so this is the column order that callers see.
    py::dict columns;
    columns["step"] = step_column.take();
    columns["start"] = start.take();
    columns["goal"] = goal.take();
    columns["cost"] = cost.take();
    columns["hops"] = hops.take();
    if (routes) columns["route"] = route.take();
    columns["length_km"] = length_km.take();
    columns["delay_ms"] = delay_ms.take();
    return columns;
}

// The change rows of a whole sweep: where each step differs from the step before, found
// without the GIL, then made into columns of the exact size.
py::dict sweep_changes(const py::list& step_list) {
    using Place = satroute::SweepChangePlace;
    // The list has to be in step order, since neighbouring tables are the ones compared.
    const std::vector<const satroute::StepTable*> tables = tables_of(step_list);
    // Only C++ tables are read here, so the GIL can be let go; `step_list` keeps them alive
    // meanwhile.
    const satroute::SweepChangeColumns changes =
        released(py::handle(), [&] { return satroute::change_columns(tables); });
    const std::size_t size = changes.size();
    Column step(size);
    Column start(size);
    Column old_goal(size);
    Column new_goal(size);
    Column old_cost(size);
    Column new_cost(size);
    Column route_changed(size);
    Column goal_changed(size);
    Column path_changed(size);
    Column old_length_km(size);
    Column new_length_km(size);
    Column old_delay_ms(size);
    Column new_delay_ms(size);
    const py::object no_goal = py::none();
    const py::object no_cost = py::float_(std::numeric_limits<double>::infinity());
    SharedNames shared;
    // The objects of the later table of the change rows at hand, and of the one before it.
    std::size_t at = 0;
    StepObjects before;
    StepObjects now;
    // An empty sweep has no first table to load.
    if (!tables.empty()) now = StepObjects(*tables[0], shared, no_cost);
    for (std::size_t k = 0; k < size; ++k) {
        check_signals(k);
        // Steps forward one table at a time so that `before` is the table right in front of `now`,
        // even across steps without changes. With `at` 1 and a later table of 3, the first pass
        // leaves tables 1 and 2, the second 2 and 3. The change rows must therefore come with
        // later() never falling. Moving `now` reuses its cost objects as old costs.
        while (at < changes.later(k)) {
            before = std::move(now);
            now = StepObjects(*tables[++at], shared, no_cost);
        }
        const Place& place = changes.place(k);
        // A start may have a row in just one of the two tables; the missing side then reads as no
        // goal and infinite cost, the same as a row that has no goal.
        const bool was = place.before != Place::kNoRow;
        const bool is = place.after != Place::kNoRow;
        step.set(k, py::int_(changes.step(k)));
        // The name comes from whichever table has the row, so at least one side must be present.
        start.set(k, is ? now.start(place.after) : before.start(place.before));
        old_goal.set(k, was ? before.goal(place.before) : no_goal);
        new_goal.set(k, is ? now.goal(place.after) : no_goal);
        old_cost.set(k, was ? before.cost(place.before) : no_cost);
        new_cost.set(k, is ? now.cost(place.after) : no_cost);
        route_changed.set(k, py::bool_(place.route_changed));
        goal_changed.set(k, py::bool_(place.goal_changed));
        path_changed.set(k, py::bool_(place.path_changed));
        // The delays are worked out from these same lengths, so the two pairs of columns agree.
        const double old_length = changes.old_length_km(k);
        const double new_length = changes.new_length_km(k);
        old_length_km.set(k, py::float_(old_length));
        new_length_km.set(k, py::float_(new_length));
        old_delay_ms.set(k, py::float_(satroute::propagation_delay_ms(old_length)));
        new_delay_ms.set(k, py::float_(satroute::propagation_delay_ms(new_length)));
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
    columns["old_length_km"] = old_length_km.take();
    columns["new_length_km"] = new_length_km.take();
    columns["old_delay_ms"] = old_delay_ms.take();
    columns["new_delay_ms"] = new_delay_ms.take();
    return columns;
}

}  // namespace

// _StepRows gets no __init__: Python code obtains one from _sweep_step() or by unpickling.
void bind_sweep(py::module_& m) {
    py::class_<StepRows>(m, "_StepRows", "One step's rows of a sweep, as workers return them.")
        .def_property_readonly("step", [](const StepRows& step) { return step.table.step(); })
        .def("__len__", [](const StepRows& step) { return step.table.size(); })
        .def(py::pickle(&encode_step_rows, &decode_step_rows))
        // What protocol 2 does, at protocols 0 and 1 too: __new__, then __setstate__.
        .def("__reduce__", [](const py::object& self) {
            // Callable, arguments and state: unpickling calls __newobj__ with the class, then
            // passes the bytes to __setstate__, which is decode_step_rows(). The class is read
            // from `self`, so a subclass keeps its type.
            return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"),
                                  py::make_tuple(py::type::of(self)),
                                  encode_step_rows(self.cast<const StepRows&>()));
        });
    m.def("_sweep_step", &sweep_step, py::arg("step"), py::arg("folder"), py::arg("question"),
          py::arg("routes"), py::arg("cost") = "weighted",
          "Loads one step's folder and answers the question (see sweep).");
    m.def("_sweep_rows", &sweep_rows, py::arg("steps"), py::arg("routes"));
    m.def(
        "_check_cost_rule",
        [](const std::string& cost) {
            // Only the message matters and the parsed rule is dropped, so a cost text can be
            // checked without loading a step.
            auto rule = satroute::parse_cost_rule(cost);
            if (auto* message = std::get_if<std::string>(&rule)) throw py::value_error(*message);
        },
        py::arg("cost"), "Raises ValueError for a text that names no cost rule.");
    m.def("_sweep_changes", &sweep_changes, py::arg("steps"));
}

}  // namespace satroute_python
