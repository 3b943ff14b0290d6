#include "runtime/pending_error.hpp"

namespace gateways {
namespace {

// The raised exception as an object, with its traceback attached; the indicator is
// clear afterwards.
ref take_raised() {
#if PY_VERSION_HEX >= 0x030C0000
    return ref::steal(PyErr_GetRaisedException());
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) {
        return ref();
    }
    // Normalising may instantiate the exception's class: Python code.
    enter([&] { PyErr_NormalizeException(&type, &value, &traceback); });
    ref held_type = ref::steal(type), held_traceback = ref::steal(traceback);
    if (traceback != nullptr && value != nullptr) {
        PyException_SetTraceback(value, traceback);
    }
    return ref::steal(value);
#endif
}

void raise(ref exception) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception.release());
#else
    PyObject* value = exception.release();
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value))), value, PyException_GetTraceback(value));
#endif
}

}  // namespace

PendingError::PendingError() : value_(take_raised()) {}

void PendingError::restore() {
    raise(std::move(value_));
}

void PendingError::replaced() {
    ref raised = take_raised();
    if (raised && value_ && raised.ptr() != value_.ptr()) {
        // The context it replaces, if any, is dropped.
        enter([&] { PyException_SetContext(raised.ptr(), value_.release()); });
    }
    raise(std::move(raised));
    throw PythonError{};
}

}  // namespace gateways
