// The Python module: satroute._satroute, re-exported by the package satroute. It only converts
// between Python and the C++ library (include/satroute/): every rule of loading, routing and
// sweeping is the library's. The GIL is released while the library loads or searches, and taken
// back before any Python object is made. The parts, one concern each:
//   errors.cpp           the exception classes, and the one table of which failure raises which
//   network_binding.cpp  Route, Avoid, Network, load(), from_rows() (rows.cpp reads the rows)
//   trees_binding.cpp    RouteTree, GoalTree
//   orbit_binding.cpp    ElementSet, read_tle(), read_omm(), parse_tle() (SGP4 states)
//   constellation_binding.cpp  Shell, LinkRules, Sites, Constellation, the sites and shells
//                        files
//   sweep_binding.cpp    the sweep's steps, their bytes between processes, and their columns
//   convert.cpp          names, paths and texts between Python and C++ (binding.h: the GIL)
#include <pybind11/pybind11.h>

#include "binding.h"
#include "satroute/version.h"

namespace py = pybind11;

PYBIND11_MODULE(_satroute, m) {
    using namespace satroute_python;
    m.doc() = "Cheapest relay routes through a satellite network (the C++ library satroute).";
    m.attr("__version__") = SATROUTE_VERSION_STRING;
    // The classes are made as the package's (satroute.Route, not satroute._satroute.Route):
    // their names then read so in signatures and reprs.
    const py::object own_name = m.attr("__name__");
    m.attr("__name__") = "satroute";
    main_thread_ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

    bind_errors(m);
    bind_values(m);
    bind_trees(m);
    bind_network(m);
    bind_orbits(m);
    bind_constellation(m);

    // Every public name shows as the package's, where users import it from. The private
    // names below stay the module's own (pickle finds _StepRows there).
    for (const char* name : {"Route", "Network", "load", "from_rows", "Avoid", "RouteTree",
                             "GoalTree", "ElementSet", "read_tle", "read_omm", "parse_tle", "Shell",
                             "LinkRules", "Sites", "Constellation", "read_shells"})
        m.attr(name).attr("__module__") = "satroute";
    m.attr("__name__") = own_name;

    bind_sweep(m);
}
