// A method as the host's tools see it: a Python function (types.FunctionType) whose code
// only calls the method's body. mock's autospec, inspect, pickle, functools.wraps,
// profilers, tracers and greenlets treat it as the Python method it replaces; its frame
// is the method's one traceback entry.
#pragma once

#include "runtime/method.hpp"

namespace gateways {

// The function for `spec`, a member of the class `class_name`, whose module-level names
// are looked up in `globals`.
ref make_method(const MethodSpec& spec, const char* class_name, ref globals, State& state);

}  // namespace gateways
