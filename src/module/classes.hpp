// Class creation, as a class statement creates a class.
#pragma once

#include "module/method_table.hpp"
#include "runtime/python_function.hpp"

namespace gateways {

// Creates the class from its base's metaclass (through the metaclass's __prepare__
// where it has one) and binds it in the module; its methods, made by `functions`, use
// `state`.
void create_class(PyObject* module, const ClassSpec& spec, State& state, FunctionMaker& functions);

}  // namespace gateways
