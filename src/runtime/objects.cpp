/*
 * Builds the small containers the methods pass to pandas and reads names from module namespaces.
 * Each call that can run Python code goes through `enter`, and each failure throws PythonError
 * with the error indicator left set.
 */
#include "runtime/objects.hpp"

namespace gateways {

ref new_list(std::initializer_list<py::handle> items) {
    // A container's allocation may start the collector, whose finalizers run Python code.
    ref list = owned(enter([&] { return PyList_New(static_cast<Py_ssize_t>(items.size())); }));
    Py_ssize_t index = 0;
    for (py::handle item : items) {
        // SET_ITEM takes over the new reference and runs no Python code, so it needs no entry. It
        // fills every slot of the fresh list in the order of the initializer.
        PyList_SET_ITEM(list.ptr(), index++, Py_NewRef(item.ptr()));
    }
    return list;
}

ref new_dict(py::handle key, py::handle value) {
    ref dict = owned(enter([] { return PyDict_New(); }));
    check(enter([&] { return PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()); }));
    return dict;
}

ref module_global(PyObject* globals, py::handle name) {
    PyObject* value = enter([&] { return PyDict_GetItemWithError(globals, name.ptr()); });
    // Null with no error set means only that the name is absent, which becomes NameError.
    if (value == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
        }
        throw PythonError{};
    }
    // The dictionary lends the value, so it is held strongly before any later code can rebind the
    // name.
    return borrowed(value);
}

ref module_attribute(py::handle object, py::handle name) {
    PyObject* namespace_ = PyModule_CheckExact(object.ptr()) ? PyModule_GetDict(object.ptr()) : nullptr;
    if (namespace_ != nullptr) {
        PyObject* value = enter([&] { return PyDict_GetItemWithError(namespace_, name.ptr()); });
        if (value != nullptr) {
            return borrowed(value);
        }
        if (PyErr_Occurred()) {
            throw PythonError{};
        }
    }
    return attribute(object, name);
}

}  // namespace gateways
