// What runs a method's C++ body: a small callable, of a type made per module, that a
// method's Python function holds in its closure and calls with every parameter bound.
// It holds the module's namespace, so a method's context lives as long as it.
#pragma once

#include "runtime/python_function.hpp"

namespace gateways {

// The type, made for `module`; null with the error set when it cannot be made.
PyTypeObject* new_body_type(PyObject* module);

// A new body of `type` for `spec`, called from `code`. `traced_name` and `filename` name
// its traceback entry.
ref make_body(PyTypeObject* type, const FunctionSpec& spec, ref code, ref traced_name, ref filename, ref globals);

// Whether `object` is a body.
bool is_body(PyObject* object) noexcept;

// The number of parameters the body takes.
Py_ssize_t body_parameters(PyObject* body) noexcept;

// The code of the Python function made to call it.
PyObject* body_code(PyObject* body) noexcept;

// Runs the body over arguments bound to every parameter; null with the error set when it
// raised. Called where no Python frame stands for the method: the call counts against the
// recursion limit and, on failure, leaves the traceback entry that frame would have left.
PyObject* run_body_frameless(PyObject* body, PyObject* const* bound) noexcept;

}  // namespace gateways
