// References to Python objects, and how a failed C-API call reaches the boundary: it
// leaves its exception in the interpreter's error indicator, untouched, and throws
// PythonError. Nothing here fetches, normalises or formats an exception, so passing one
// on works at any depth, at the recursion limit too.
//
// Dropping the last reference to an object runs its finalizer (a result or cursor
// wrapper's __del__), which is Python code like any call and can wait for the lock: every
// reference the module holds is a `ref`, whose drop is an entry (interpreter.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "runtime/interpreter.hpp"

namespace gateways {

namespace py = pybind11;

// The error indicator holds the exception to pass on.
struct PythonError {};

// Py_XDECREF, as an entry. noexcept: a forced unwind out of the finalizer parks the
// thread here rather than reaching a destructor's implicit noexcept.
inline void drop(PyObject* reference) noexcept {
    try {
        Py_XDECREF(reference);
    } catch (abi::__forced_unwind&) {
        park_thread();
    }
}

// A strong reference, or none.
class ref : public py::handle {
public:
    ref() noexcept = default;
    ref(const ref& other) noexcept : py::handle(other) { inc_ref(); }
    ref(ref&& other) noexcept : py::handle(std::exchange(other.m_ptr, nullptr)) {}
    // Takes over one of pybind11's own.
    explicit ref(py::object&& other) noexcept : py::handle(other.release()) {}
    ~ref() { drop(m_ptr); }

    // The previous value is dropped last, once this one holds the new.
    ref& operator=(ref other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    static ref steal(PyObject* reference) noexcept {
        ref taken;
        taken.m_ptr = reference;
        return taken;
    }

    // The reference, handed to the caller, who owns it from now on.
    PyObject* release() noexcept { return std::exchange(m_ptr, nullptr); }
};

// Takes a new reference; a null one means the error is set.
inline ref owned(PyObject* reference) {
    if (reference == nullptr) {
        throw PythonError{};
    }
    return ref::steal(reference);
}

inline ref borrowed(py::handle reference) {
    return ref::steal(Py_XNewRef(reference.ptr()));
}

inline ref none() noexcept {
    return borrowed(Py_None);
}

inline void check(int status) {
    if (status < 0) {
        throw PythonError{};
    }
}

// PyErr_Clear: the exception dropped may hold the last reference to a frame's locals.
inline void clear_error() {
    enter([] { PyErr_Clear(); });
}

}  // namespace gateways
