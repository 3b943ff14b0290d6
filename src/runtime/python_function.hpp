// A method as the host's tools see it: a Python function (types.FunctionType) whose code
// only calls the method's body. mock's autospec, inspect, pickle, functools.wraps,
// profilers, tracers and greenlets treat it as the Python method it replaces; its frame
// is the method's one traceback entry.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "runtime/references.hpp"

namespace gateways {

// Runs a method's body over arguments bound to every parameter; `context` is the
// function's own, as given in its FunctionSpec.
using Runner = ref (*)(void* context, PyObject* globals, PyObject* const* args);

struct FunctionSpec {
    std::string_view module;      // the function's module, first part of its traceback name
    std::string_view class_name;  // the class it is defined in
    std::string_view name;
    std::span<const char* const> parameters;  // in order, self included for an instance method
    ref defaults;                             // a tuple for the last parameters, or None
    const char* file;                         // where the traceback entry points
    int line;
    Runner run;
    void* context;
};

// Makes the functions of one module's building. The code of each parameter list is
// compiled once, then given each function's name and place.
class FunctionMaker {
public:
    // Bodies will be objects of `body_type` (new_body_type).
    explicit FunctionMaker(PyTypeObject* body_type) : body_type_(body_type) {}

    // The function for `spec`, whose module-level names are looked up in `globals`.
    ref make(const FunctionSpec& spec, ref globals);

private:
    ref code_for(const FunctionSpec& spec, PyObject* traced_name, PyObject* filename);

    PyTypeObject* body_type_;
    std::map<std::string, ref> compiled_;  // by parameter list
};

}  // namespace gateways
