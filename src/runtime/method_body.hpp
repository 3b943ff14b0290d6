// What runs a method's C++ body: a small callable, of a type made per module, that a
// method's Python function holds in its closure and calls with every parameter bound.
// It holds the module's namespace, so a method's context lives as long as it.
#pragma once

#include "runtime/python_function.hpp"

namespace gateways {

// The type, made for `module`; null with the error set when it cannot be made.
PyTypeObject* new_body_type(PyObject* module);

// A new body of `type` for `spec`; `traced_name` names the method in messages.
ref make_body(PyTypeObject* type, const FunctionSpec& spec, ref traced_name, ref globals);

}  // namespace gateways
