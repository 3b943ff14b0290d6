// One call of a method, as its body sees it: the module's state and the module namespace.
#pragma once

#include "module/state.hpp"

namespace gateways {

class Invocation {
public:
    Invocation(State& state, PyObject* globals) : state(state), globals_(globals) {}

    // A module-level name (pd, dt, mod_conf, ClientStructure, Db) as bound now:
    // rebinding it in the module is seen by the next use, deleting it is a NameError.
    ref global(py::handle name) const { return module_global(globals_, name); }

    State& state;

private:
    PyObject* globals_;
};

}  // namespace gateways
