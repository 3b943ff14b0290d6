// What a method of the six classes is: its row in the method table, its body, and the
// invocation the body runs in.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "module/state.hpp"
#include "runtime/calls.hpp"
#include "runtime/objects.hpp"
#include "runtime/python_function.hpp"

namespace gateways {

// One call's view of its arguments, of the module namespace and of the module's state.
// The arguments are borrowed from the caller for the duration of the call, already bound
// to the method's parameters (defaults filled in).
class Invocation {
public:
    Invocation(State& state, PyObject* globals, PyObject* const* args) : state(state), globals_(globals), args_(args) {}

    py::handle arg(std::size_t index) const { return args_[index]; }

    // A module-level name (pd, dt, mod_conf, ClientStructure, Db) as bound now:
    // rebinding it in the module is seen by the next use, deleting it is a NameError.
    ref global(py::handle name) const;

    State& state;

private:
    PyObject* globals_;
    PyObject* const* args_;
};

// What the function of a method runs (runtime/python_function.hpp), with the module's
// state as its context.
using Implementation = Runner;

// A method's body: a function of the invocation and of one argument per parameter, in
// order and named as the parameters are. Body<N> takes N; declaring a body with one
// count and defining it with another, or listing it with another number of parameters,
// does not compile.
template <std::size_t N>
struct Body {
    Implementation run;
};

template <class... Arguments>
constexpr std::size_t arity(ref (*)(const Invocation&, Arguments...)) {
    return sizeof...(Arguments);
}

template <auto function, std::size_t... index>
ref run_body(const Invocation& invocation, std::index_sequence<index...>) {
    return function(invocation, invocation.arg(index)...);
}

// The body that is `function`.
template <auto function>
constexpr Body<arity(function)> body() {
    return {[](void* state, PyObject* globals, PyObject* const* args) {
        return run_body<function>(Invocation(*static_cast<State*>(state), globals, args),
                                  std::make_index_sequence<arity(function)>{});
    }};
}

// What an argument becomes in SQL text: nothing (it is not sent, or only as its truth),
// a quoted text, a plain number, a list of whole numbers, a number after int(), part
// of a schema's name, or the column selection the host's get writes.
enum class Sql { none, quoted, number, number_list, integer, name, columns };

// The default values a parameter can have; each method object holds its own.
enum class Default { none, False, AccountId };

struct Parameter {
    const char* name;
    Sql sql = Sql::none;
    Default value = Default::none;
};

// What the method's own statements do.
enum class Access { none, reads, writes };

// A method's row in the table; where it is written is where its traceback entry points.
struct MethodSpec {
    const char* name;
    Access access;
    std::vector<Parameter> parameters;  // in order, self included for instance methods
    bool is_static;
    Implementation implementation;
    const char* file;
    int line;

    std::vector<const char*> parameter_names() const;
    std::vector<Default> defaults() const;  // for the last parameters, as in a def statement
};

// The row of a method. The builtins, as default arguments, name the point of the call
// (std::source_location would too, but the clang that lints this tree lacks it over
// libstdc++ 12).
template <std::size_t N>
MethodSpec method(const char* name, Body<N> body, Access access, const Parameter (&parameters)[N],
                  const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return {name, access, {parameters, parameters + N}, false, body.run, file, line};
}

// The row of a static method, which takes no argument.
inline MethodSpec static_method(const char* name, Body<0> body, Access access, const char* file = __builtin_FILE(),
                                int line = __builtin_LINE()) {
    return {name, access, {}, true, body.run, file, line};
}

}  // namespace gateways
