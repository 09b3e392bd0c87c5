// The Python module's forwarding sweeps: one step's state answered (on whichever worker runs
// it) as a tuple of numpy arrays and a name table, which pickles as it is; and the sweep that
// folds the states into the first step's entries and the deltas after it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding.h"
#include "errors.h"
#include "satroute/forwarding.h"

namespace satroute_python {
namespace {

// A column as a numpy array of its own (one copy of the numbers, no object per entry).
template <typename Out, typename In>
py::array_t<Out> array_of(const std::vector<In>& values) {
    // The copy below moves raw bytes and converts nothing, so both element types must have the
    // same width. Signedness may differ: a 32-bit entry with all bits set comes out as -1 in an
    // int32 array.
    static_assert(sizeof(Out) == sizeof(In));
    py::array_t<Out> out(static_cast<py::ssize_t>(values.size()));
    // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(In));
    return out;
}

// A column from a worker's tuple: a one-dimensional array of `size` items of type Out.
template <typename Out>
std::vector<Out> column_of(const py::handle& column, const char* name) {
    // The flags make numpy give a C-contiguous array of exactly Out, converting or copying when
    // the column is something else, so the flat memcpy below reads the right bytes. When no array
    // can be made, ensure() clears Python's error and gives an empty handle, which the next test
    // turns into a ValueError naming the column.
    const auto array = py::array_t<Out, py::array::c_style | py::array::forcecast>::ensure(column);
    if (!array || array.ndim() != 1) {
        throw py::value_error(std::string("a forwarding step's column ") + name +
                              " is not a one-dimensional array of numbers");
    }
    // The numbers are copied out, so the result no longer depends on the numpy array, which is
    // released on return.
    std::vector<Out> out(static_cast<std::size_t>(array.size()));
    if (!out.empty()) std::memcpy(out.data(), array.data(), out.size() * sizeof(Out));
    return out;
}

// Turns the entries, one struct per row, into seven parallel columns. The order of the nine items
// is a contract with state_of(), which reads them back by position: step, names, node, goal,
// next_hop, hops, cost, length_km, delay_ms. A change here needs the same change there.
py::tuple state_tuple(const satroute::ForwardingState& state) {
    std::vector<std::uint32_t> node, goal, next_hop, hops;
    std::vector<double> cost, length, delay;
    for (const satroute::ForwardingEntry& entry : state.entries) {
        node.push_back(entry.node);
        goal.push_back(entry.goal);
        next_hop.push_back(entry.next_hop);
        hops.push_back(entry.hops);
        cost.push_back(entry.cost);
        length.push_back(entry.length_km);
        delay.push_back(entry.delay_ms);
    }
    // The list is made at its full length with unset slots, so the loop has to fill every index
    // before the list is handed to Python.
    py::list names(state.names.size());
    for (std::size_t i = 0; i < state.names.size(); ++i)
        names[i] = text_of(state.names[i]);
    return py::make_tuple(state.step, names, array_of<std::uint32_t>(node),
                          array_of<std::uint32_t>(goal), array_of<std::uint32_t>(next_hop),
                          array_of<std::uint32_t>(hops), array_of<double>(cost),
                          array_of<double>(length), array_of<double>(delay));
}

// The inverse of state_tuple(), run where the sweep lives. The tuple comes from Python, so its
// shape is checked before the entries are built, and a wrong one raises instead of being read out
// of bounds.
satroute::ForwardingState state_of(const py::tuple& step) {
    // Checked before any item is read, as the indexes 0 to 8 below rely on it.
    if (step.size() != 9) throw py::value_error("a forwarding step is a tuple of 9 items");
    satroute::ForwardingState state;
    state.step = step[0].cast<std::size_t>();
    for (const py::handle name : step[1].cast<py::list>())
        state.names.push_back(name_of(name, "a node name"));
    const auto node = column_of<std::uint32_t>(step[2], "node");
    const auto goal = column_of<std::uint32_t>(step[3], "goal");
    const auto next_hop = column_of<std::uint32_t>(step[4], "next_hop");
    const auto hops = column_of<std::uint32_t>(step[5], "hops");
    const auto cost = column_of<double>(step[6], "cost");
    const auto length = column_of<double>(step[7], "length_km");
    const auto delay = column_of<double>(step[8], "delay_ms");
    const std::size_t size = node.size();
    // The loop below indexes all seven columns by the length of node. With three nodes and two
    // goals, goal[2] would be read past its end, so unequal columns are refused here.
    if (goal.size() != size || next_hop.size() != size || hops.size() != size ||
        cost.size() != size || length.size() != size || delay.size() != size) {
        throw py::value_error("a forwarding step's columns differ in length");
    }
    state.entries.resize(size);
    // The braces fill the entry by position, so their order has to follow the order in which
    // ForwardingEntry declares its fields. Several neighbours share a type, and swapping two of
    // them would still compile.
    for (std::size_t i = 0; i < size; ++i)
        state.entries[i] = {node[i], goal[i], next_hop[i], hops[i], cost[i], length[i], delay[i]};
    return state;
}

// Builds the library's question from Python arguments, so it must run while the GIL is held. The
// default cost serves forwarding_network(), which takes no cost argument of its own.
satroute::Forwarding question_of(const py::object& goals, const std::string& cost = "weighted") {
    satroute::Forwarding question;
    auto rule = satroute::parse_cost_rule(cost);
    // The parser gives either a rule or the text of what is wrong with the input, and that text
    // becomes the ValueError unchanged.
    if (auto* message = std::get_if<std::string>(&rule)) throw py::value_error(*message);
    question.cost = std::get<satroute::CostRule>(std::move(rule));
    // None leaves the question's goals as they were constructed. An empty iterable is different:
    // it assigns an empty list of goals.
    if (!goals.is_none()) {
        std::vector<std::string> named;
        for (const py::handle goal : goals.cast<py::iterable>())
            named.push_back(name_of(goal, "a goal"));
        question.goals = std::move(named);
    }
    return question;
}

[[noreturn]] void raise_add_failure(const satroute::ForwardingAddFailure& failure) {
    // pybind11 translates std::bad_alloc into Python's MemoryError, so a shortage stays distinct
    // from a refused step, which is a ValueError.
    if (failure.kind == satroute::ForwardingAddFailure::Kind::OutOfMemory) throw std::bad_alloc();
    throw py::value_error(failure.describe());
}

py::tuple forwarding_step(std::size_t step, const py::object& folder, const py::object& goals,
                          const std::string& cost) {
    // The path and the question are made first because they read Python objects. The work inside
    // released() then touches C++ values only.
    const std::filesystem::path path = path_of(folder);
    const satroute::Forwarding question = question_of(goals, cost);
    auto answered =
        released(py::handle(), [&] { return satroute::forwarding_step(step, path, question); });
    // Raised only after released() has returned, since making a Python exception needs the GIL.
    // The same holds for the tuple made below.
    if (const auto* failure = std::get_if<satroute::SweepFailure>(&answered)) {
        raise_sweep_failure(*failure);
    }
    return state_tuple(std::get<satroute::ForwardingState>(answered));
}

// The state of a step's network already made (a constellation's instant, on the worker).
py::tuple forwarding_network(std::size_t step, const satroute::Network& network,
                             const py::object& goals) {
    const satroute::Forwarding question = question_of(goals);
    auto answered =
        released(py::handle(), [&] { return satroute::forwarding_state(step, network, question); });
    if (const auto* failure = std::get_if<satroute::RouteFailure>(&answered)) {
        // The question covers many goals at once, so there is no single goal to name in the error.
        raise_route_failure(*failure, std::nullopt);
    }
    return state_tuple(std::get<satroute::ForwardingState>(answered));
}

// A step answered here and added to the sweep at once: no columns between the two.
void answer_into(satroute::ForwardingSweep& sweep, std::size_t step, const py::object& folder,
                 const py::object& goals, const std::string& cost) {
    // Does the work of forwarding_step() followed by the sweep's add, but the state goes straight
    // from one to the other in C++, without state_tuple() and state_of().
    const std::filesystem::path path = path_of(folder);
    const satroute::Forwarding question = question_of(goals, cost);
    using Answer = std::variant<satroute::SweepFailure, satroute::ForwardingAddFailure, bool>;
    // The lambda returns three different types, so its result type is spelled out. Failures are
    // carried out as values and raised afterwards, when the GIL is held again; the bool only marks
    // success.
    const Answer answer = released(py::handle(), [&]() -> Answer {
        auto answered = satroute::forwarding_step(step, path, question);
        if (auto* failure = std::get_if<satroute::SweepFailure>(&answered)) return *failure;
        // add() gives a value only when it refuses the state, so an empty result means the step
        // was taken.
        if (auto refused = sweep.add(std::get<satroute::ForwardingState>(answered))) {
            return *refused;
        }
        return true;
    });
    if (const auto* failure = std::get_if<satroute::SweepFailure>(&answer)) {
        raise_sweep_failure(*failure);
    }
    if (const auto* refused = std::get_if<satroute::ForwardingAddFailure>(&answer)) {
        raise_add_failure(*refused);
    }
}

// Node, goal and next hop as int32 codes into the names (-1 for none): what
// pandas.Categorical.from_codes takes.
py::dict columns_of(const satroute::ForwardingColumns& columns, bool changes) {
    // The keys are inserted in the order the columns should appear, which a Python dict keeps.
    // Rows have eight columns; changes have ten, with old_next_hop placed just before next_hop and
    // gone at the end.
    py::dict out;
    out["step"] = array_of<std::uint64_t>(columns.step);
    out["node"] = array_of<std::int32_t>(columns.node);
    out["goal"] = array_of<std::int32_t>(columns.goal);
    if (changes) out["old_next_hop"] = array_of<std::int32_t>(columns.old_next_hop);
    out["next_hop"] = array_of<std::int32_t>(columns.next_hop);
    out["hops"] = array_of<std::uint32_t>(columns.hops);
    out["cost"] = array_of<double>(columns.cost);
    out["length_km"] = array_of<double>(columns.length_km);
    out["delay_ms"] = array_of<double>(columns.delay_ms);
    // array_of() needs data() on the vector, which std::vector<bool> does not have, so gone must
    // be stored with one byte-sized element per row.
    if (changes) out["gone"] = array_of<bool>(columns.gone);
    return out;
}

}  // namespace

void bind_forwarding(py::module_& m) {
    // Stops the build where size_t is not 64 bits wide, because the step column is handed to numpy
    // as uint64.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    m.def("_forwarding_network", &forwarding_network, py::arg("step"), py::arg("network"),
          py::arg("goals"));
    m.def("_forwarding_step", &forwarding_step, py::arg("step"), py::arg("folder"),
          py::arg("goals"), py::arg("cost") = "weighted",
          "Loads one step's folder and gives its forwarding state's columns.");
    py::class_<satroute::ForwardingSweep>(m, "_ForwardingSweep")
        .def(py::init<bool>(), py::arg("history") = true)
        .def("add",
             [](satroute::ForwardingSweep& sweep, const py::tuple& step) {
                 // The whole tuple is checked and converted before the sweep is touched, so a
                 // malformed step raises and leaves the sweep as it was.
                 const satroute::ForwardingState state = state_of(step);
                 if (auto failure = sweep.add(state)) raise_add_failure(*failure);
             })
        .def("answer", &answer_into, py::arg("step"), py::arg("folder"), py::arg("goals"),
             py::arg("cost") = "weighted")
        .def_property_readonly("names",
                               [](const satroute::ForwardingSweep& sweep) {
                                   // A new list is made on each access, so changing it in Python
                                   // does not alter the sweep.
                                   py::list names(sweep.names().size());
                                   for (std::size_t i = 0; i < sweep.names().size(); ++i)
                                       names[i] = text_of(sweep.names()[i]);
                                   return names;
                               })
        .def_property_readonly("steps",
                               [](const satroute::ForwardingSweep& sweep) {
                                   return std::vector<std::size_t>(sweep.steps().begin(),
                                                                   sweep.steps().end());
                               })
        .def_property_readonly("kept_entries", &satroute::ForwardingSweep::kept_entries)
        .def(
            "rows",
            [](const satroute::ForwardingSweep& sweep, const py::object& steps) {
                // None asks for every step through the overload without arguments. An empty list
                // still counts as asked and is passed on as an empty span. The conversion from
                // Python is done here, before the GIL is released.
                std::optional<std::vector<std::size_t>> asked;
                if (!steps.is_none()) asked = steps.cast<std::vector<std::size_t>>();
                const satroute::ForwardingColumns columns = released(py::handle(), [&] {
                    if (!asked) return sweep.rows();
                    // The span only points into asked, which lives in the enclosing function until
                    // after the call.
                    return sweep.rows(std::span<const std::size_t>(*asked));
                });
                return columns_of(columns, false);
            },
            py::arg("steps") = py::none())
        .def("changes", [](const satroute::ForwardingSweep& sweep) {
            return columns_of(sweep.changes(), true);
        });
}

}  // namespace satroute_python
