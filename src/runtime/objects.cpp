#include "runtime/objects.hpp"

namespace gateways {

ref new_list(std::initializer_list<PyObject*> items) {
    // A container's allocation may start the collector, whose finalizers run Python code.
    ref list = owned(enter([&] { return PyList_New(static_cast<Py_ssize_t>(items.size())); }));
    Py_ssize_t index = 0;
    for (PyObject* item : items) {
        PyList_SET_ITEM(list.ptr(), index++, Py_NewRef(item));
    }
    return list;
}

ref new_dict(PyObject* key, PyObject* value) {
    ref dict = owned(enter([] { return PyDict_New(); }));
    check(enter([&] { return PyDict_SetItem(dict.ptr(), key, value); }));
    return dict;
}

ref module_global(PyObject* globals, PyObject* name) {
    PyObject* value = enter([&] { return PyDict_GetItemWithError(globals, name); });
    if (value == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        }
        throw PythonError{};
    }
    return borrowed(value);
}

ref module_attribute(py::handle object, PyObject* name) {
    PyObject* namespace_ = PyModule_CheckExact(object.ptr()) ? PyModule_GetDict(object.ptr()) : nullptr;
    if (namespace_ != nullptr) {
        PyObject* value = enter([&] { return PyDict_GetItemWithError(namespace_, name); });
        if (value != nullptr) {
            return borrowed(value);
        }
        if (PyErr_Occurred()) {
            throw PythonError{};
        }
    }
    return getattr(object, name);
}

}  // namespace gateways
