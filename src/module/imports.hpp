// The imports of initialisation, with the meaning of Python's import statements.
#pragma once

#include "runtime/calls.hpp"
#include "runtime/objects.hpp"

namespace gateways {

// __builtins__, the builtins' namespace, as a Python module's globals hold it from the
// start: the methods' frames run in the module namespace, and C code that imports while
// one is current (PyImport_Import) looks its __import__ up there.
void bind_builtins(PyObject* globals);

// import pandas as pd; import datetime as dt
void import_runtime_modules(PyObject* globals);

// from models.db import ClientStructure, Db; from models import config as mod_conf
// The only place that reaches the host's packages.
void import_host_modules(PyObject* globals);

}  // namespace gateways
