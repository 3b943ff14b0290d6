// Calls into the interpreter, through vectorcall. A failed call leaves its exception set
// and throws PythonError (references.hpp); every call is made through `enter`.
//
// A call is written as the Python one reads: positional arguments, then keyword ones,
// keyword(name, value) each:
//
//     call_method(df, n.rename, keyword(n.columns, mapping));    // df.rename(columns=mapping)
#pragma once

#include <cstddef>
#include <type_traits>

#include "runtime/interpreter.hpp"
#include "runtime/references.hpp"

namespace gateways {

// name=value in a call; `name` is an interned str.
struct Keyword {
    PyObject* name;
    PyObject* value;
};

inline Keyword keyword(py::handle name, py::handle value) {
    return {name.ptr(), value.ptr()};
}

namespace calls {

template <class Argument>
constexpr bool is_keyword = std::is_same_v<std::decay_t<Argument>, Keyword>;

// Keyword arguments come after every positional one, as in Python.
template <class... Arguments>
constexpr bool keywords_last() {
    bool seen = false, ordered = true;
    ((ordered = ordered && (is_keyword<Arguments> || !seen), seen = seen || is_keyword<Arguments>), ...);
    return ordered;
}

template <class Argument>
PyObject* value_of(const Argument& argument) {
    if constexpr (is_keyword<Argument>) {
        return argument.value;
    } else {
        return py::handle(argument).ptr();
    }
}

// The tuple of the keyword names, or null when there are none.
template <class... Arguments>
ref keyword_names(const Arguments&... arguments) {
    constexpr std::size_t count = (std::size_t{0} + ... + is_keyword<Arguments>);
    if constexpr (count == 0) {
        return ref();
    } else {
        ref names = owned(enter([] { return PyTuple_New(count); }));
        Py_ssize_t index = 0;
        auto add = [&](const auto& argument) {
            if constexpr (is_keyword<decltype(argument)>) {
                PyTuple_SET_ITEM(names.ptr(), index++, Py_NewRef(argument.name));
            }
        };
        (add(arguments), ...);
        return names;
    }
}

template <class... Arguments>
constexpr std::size_t positional_count() {
    return (std::size_t{0} + ... + !is_keyword<Arguments>);
}

}  // namespace calls

// callable(arguments...). The slot before the arguments is spare, so that a bound method
// can put its self there instead of copying the arguments.
template <class... Arguments>
ref call(py::handle callable, const Arguments&... arguments) {
    static_assert(calls::keywords_last<Arguments...>(), "keyword arguments come last");
    PyObject* stack[] = {nullptr, calls::value_of(arguments)...};
    ref names = calls::keyword_names(arguments...);
    return owned(enter([&] {
        return PyObject_Vectorcall(callable.ptr(), stack + 1,
                                   calls::positional_count<Arguments...>() | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                   names.ptr());
    }));
}

// self.name(arguments...), the method looked up as the interpreter looks it up for a call.
template <class... Arguments>
ref call_method(py::handle self, py::handle name, const Arguments&... arguments) {
    static_assert(calls::keywords_last<Arguments...>(), "keyword arguments come last");
    PyObject* stack[] = {self.ptr(), calls::value_of(arguments)...};
    ref names = calls::keyword_names(arguments...);
    return owned(enter([&] {
        return PyObject_VectorcallMethod(name.ptr(), stack,
                                         (1 + calls::positional_count<Arguments...>()) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                         names.ptr());
    }));
}

// Runs `work`, which touches nothing of Python's, with the interpreter lock released;
// taking the lock back is an entry like any other.
template <class Work>
void without_lock(Work&& work) {
    PyThreadState* thread = PyEval_SaveThread();
    work();
    enter([&] { PyEval_RestoreThread(thread); });
}

// Runs the handlers of signals that arrived (KeyboardInterrupt from SIGINT among them).
inline void handle_signals() {
    check(enter([] { return PyErr_CheckSignals(); }));
}

}  // namespace gateways
