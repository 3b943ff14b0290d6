// Operations on objects, as the interpreter makes them for the matching Python code. Each
// can run Python code of the object's own, so each is an entry (interpreter.hpp).
#pragma once

#include <initializer_list>
#include <string_view>

#include "runtime/interpreter.hpp"
#include "runtime/references.hpp"

namespace gateways {

inline ref attribute(py::handle object, py::handle name) {
    return owned(enter([&] { return PyObject_GetAttr(object.ptr(), name.ptr()); }));
}

inline void set_attribute(py::handle object, py::handle name, py::handle value) {
    check(enter([&] { return PyObject_SetAttr(object.ptr(), name.ptr(), value.ptr()); }));
}

inline ref getitem(py::handle object, py::handle key) {
    return owned(enter([&] { return PyObject_GetItem(object.ptr(), key.ptr()); }));
}

// `object[key] = value`, with the references a Python statement holds: its evaluation
// stack keeps one to the target while the item is set. pandas counts them to tell an
// assignment to a named frame from one to a temporary (its chained-assignment warning).
inline void setitem(py::handle object, py::handle key, py::handle value) {
    ref held = borrowed(object.ptr());
    check(enter([&] { return PyObject_SetItem(held.ptr(), key.ptr(), value.ptr()); }));
}

inline Py_ssize_t size(py::handle object) {
    Py_ssize_t length = enter([&] { return PyObject_Size(object.ptr()); });
    if (length < 0) {
        throw PythonError{};
    }
    return length;
}

// The interpreter's truth test; an error raised by the value's own test propagates.
inline bool is_true(py::handle value) {
    int truth = enter([&] { return PyObject_IsTrue(value.ptr()); });
    check(truth);
    return truth != 0;
}

// left == right, by the objects' own comparison.
inline bool equal(py::handle left, py::handle right) {
    int same = enter([&] { return PyObject_RichCompareBool(left.ptr(), right.ptr(), Py_EQ); });
    check(same);
    return same == 1;
}

inline ref add(py::handle left, py::handle right) {
    return owned(enter([&] { return PyNumber_Add(left.ptr(), right.ptr()); }));
}

inline ref subtract(py::handle left, py::handle right) {
    return owned(enter([&] { return PyNumber_Subtract(left.ptr(), right.ptr()); }));
}

// str(value)
inline ref str(py::handle value) {
    return owned(enter([&] { return PyObject_Str(value.ptr()); }));
}

// format(value, '')
inline ref format(py::handle value) {
    return owned(enter([&] { return PyObject_Format(value.ptr(), nullptr); }));
}

// int(value)
inline ref to_int(py::handle value) {
    return owned(enter([&] { return PyNumber_Long(value.ptr()); }));
}

inline ref iterator(py::handle iterable) {
    return owned(enter([&] { return PyObject_GetIter(iterable.ptr()); }));
}

// The next item, or a null object at the end; an error of the iterator propagates.
inline ref next(py::handle iterator) {
    PyObject* item = enter([&] { return PyIter_Next(iterator.ptr()); });
    if (item == nullptr && PyErr_Occurred()) {
        throw PythonError{};
    }
    return ref::steal(item);
}

// A new str of UTF-8 text.
inline ref text(std::string_view value) {
    return owned(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}

// The interned str of UTF-8 text: the one object of that text that attribute and keyword
// lookups find by identity.
inline ref intern(const char* value) {
    return owned(PyUnicode_InternFromString(value));
}

// (a, b): the allocation of a container may start the collector, whose finalizers run
// Python code.
inline ref pair(py::handle first, py::handle second) {
    return owned(enter([&] { return PyTuple_Pack(2, first.ptr(), second.ptr()); }));
}

// A new list holding the items: column lists are built anew for every call.
ref new_list(std::initializer_list<py::handle> items);

// list(iterable)
inline ref list_of(py::handle iterable) {
    return owned(enter([&] { return PySequence_List(iterable.ptr()); }));
}

// list.append(item)
inline void append(py::handle list, py::handle item) {
    check(enter([&] { return PyList_Append(list.ptr(), item.ptr()); }));
}

// f(item) for each item of a list, read by index at each step.
template <class Function>
void for_each_item(py::handle list, Function&& function) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
        function(py::handle(PyList_GET_ITEM(list.ptr(), i)));
    }
}

// list.sort(); false, with nothing raised, when the items cannot be ordered (TypeError).
inline bool sorted_in_place(py::handle list) {
    if (enter([&] { return PyList_Sort(list.ptr()); }) == 0) {
        return true;
    }
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
        throw PythonError{};
    }
    clear_error();
    return false;
}

// set()
inline ref new_set() {
    return owned(enter([] { return PySet_New(nullptr); }));
}

// set.add(item)
inline void set_add(py::handle set, py::handle item) {
    check(enter([&] { return PySet_Add(set.ptr(), item.ptr()); }));
}

// set.discard(item); whether it was there.
inline bool set_discard(py::handle set, py::handle item) {
    int found = enter([&] { return PySet_Discard(set.ptr(), item.ptr()); });
    check(found);
    return found == 1;
}

// A new one-entry dictionary.
ref new_dict(py::handle key, py::handle value);

// A new empty dictionary.
inline ref new_dict() {
    return owned(enter([] { return PyDict_New(); }));
}

// `name` as bound in the namespace `globals` now; NameError when it is not.
ref module_global(PyObject* globals, py::handle name);

// attribute(object, name) for what is usually a module (pd, dt, mod_conf), with a name that
// does not begin with an underscore. A module's namespace entry wins over everything its
// type holds but its data descriptors (__dict__, __annotations__, __class__), so a module
// of the module type itself is read there first; a module whose class was changed, or a
// name its namespace lacks (its __getattr__, the AttributeError), takes the generic lookup.
ref module_attribute(py::handle object, py::handle name);

}  // namespace gateways
