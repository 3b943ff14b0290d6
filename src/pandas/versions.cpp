#include "pandas/versions.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

#include "pandas/kept.hpp"
#include "runtime/calls.hpp"

namespace gateways::pandas {
namespace {

PyObject* object_type() {
    return reinterpret_cast<PyObject*>(&PyBaseObject_Type);
}

// Whether this pandas warns on fillna's inference: 2.2 and 2.3, by their version text
// (asking for their option to stop inferring would warn on pandas 3, where it is
// deprecated). Asked once per pandas module; a stand-in with no version does not warn.
bool warns_on_fillna(const Invocation& invocation, py::handle pd) {
    Facts& facts = invocation.state.kept<Facts>();
    if (std::optional<bool> known = facts.fillna_warns.about(pd.ptr())) {
        return *known;
    }
    const Interned& n = invocation.state.kept<Interned>();
    bool warns = false;
    PyObject* version = enter([&] { return PyObject_GetAttr(pd.ptr(), n.version.ptr()); });
    if (version == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            throw PythonError{};
        }
        clear_error();
    } else {
        ref text = owned(version);
        const char* utf8 = PyUnicode_Check(version) ? PyUnicode_AsUTF8(version) : nullptr;
        if (utf8 == nullptr) {
            clear_error();  // not a version text: a stand-in
        } else {
            int major = 0, minor = 0;
            warns = std::sscanf(utf8, "%d.%d", &major, &minor) == 2 && major == 2 && minor >= 2;
        }
    }
    facts.fillna_warns.learn(pd.ptr(), warns);
    return warns;
}

// What fillna(0) gives an object column on pandas 2.1: the missing values filled, then
// the column's dtype inferred (infer_objects is that inference), whether or not anything
// was missing.
ref filled_object_column(const Interned& n, py::handle pd, py::handle column, bool missing) {
    if (!missing) {
        return call_method(column, n.infer_objects);
    }
    ref values = call_method(column, n.to_numpy, keyword(n.dtype, object_type()), keyword(n.copy, Py_True));
    setitem(values, call_method(pd, n.isna, values), n.zero);
    ref series = call(attribute(pd, n.Series), values, keyword(n.index, attribute(column, n.index)),
                      keyword(n.name, attribute(column, n.name)));
    return call_method(series, n.infer_objects);
}

bool is_object_dtype(const Interned& n, py::handle column) {
    return equal(attribute(column, n.dtype), object_type());
}

// fillna(0) of one column as pandas 2.1 gives it, or a null object where it would give
// the column unchanged.
ref filled_column(const Interned& n, py::handle pd, py::handle column) {
    bool missing = is_true(attribute(column, n.hasnans));
    if (is_object_dtype(n, column)) {
        return filled_object_column(n, pd, column, missing);
    }
    return missing ? call_method(column, n.fillna, n.zero) : ref();
}

}  // namespace

ref zero_filled_series(const Invocation& invocation, py::handle pd, py::handle series) {
    const Interned& n = invocation.state.kept<Interned>();
    if (!warns_on_fillna(invocation, pd)) {
        return call_method(series, n.fillna, n.zero);
    }
    ref filled = filled_column(n, pd, series);
    return filled ? filled : call_method(series, n.copy);
}

ref zero_filled_frame(const Invocation& invocation, py::handle pd, py::handle df) {
    const Interned& n = invocation.state.kept<Interned>();
    if (!warns_on_fillna(invocation, pd)) {
        return call_method(df, n.fillna, n.zero);
    }
    // Column by column, by position, so that repeated names stay apart.
    ref iloc = attribute(df, n.iloc);
    ref all_rows = owned(enter([] { return PySlice_New(nullptr, nullptr, nullptr); }));
    ref result = call_method(df, n.copy);
    for (Py_ssize_t i = 0, count = size(attribute(df, n.columns)); i < count; ++i) {
        ref position = owned(enter([&] { return PyLong_FromSsize_t(i); }));
        ref filled = filled_column(n, pd, getitem(iloc, pair(all_rows, position)));
        if (filled) {
            call_method(result, n.isetitem, position, filled);
        }
    }
    return result;
}

bool is_str_column(const Invocation& invocation, py::handle frame, py::handle key) {
    const Interned& n = invocation.state.kept<Interned>();
    // Lookups the caller's pandas code would not make: what they raise is no answer.
    auto answer = [](PyObject* outcome) {
        if (outcome == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_Exception)) {
                throw PythonError{};
            }
            clear_error();
        }
        return ref::steal(outcome);
    };
    ref dtypes = answer(enter([&] { return PyObject_GetAttr(frame.ptr(), n.dtypes.ptr()); }));
    ref dtype = dtypes ? answer(enter([&] { return PyObject_GetItem(dtypes.ptr(), key.ptr()); })) : ref();
    ref name = dtype ? answer(enter([&] { return PyObject_GetAttr(dtype.ptr(), n.name.ptr()); })) : ref();
    return name && PyUnicode_CheckExact(name.ptr()) && PyUnicode_Compare(name.ptr(), n.str.ptr()) == 0;
}

void missing_as_none(py::handle records, py::handle key) {
    for (Py_ssize_t i = 0, n = PyList_GET_SIZE(records.ptr()); i < n; ++i) {
        PyObject* record = PyList_GET_ITEM(records.ptr(), i);
        PyObject* value =
            PyDict_CheckExact(record) ? enter([&] { return PyDict_GetItemWithError(record, key.ptr()); }) : nullptr;
        if (value != nullptr && PyFloat_CheckExact(value) && std::isnan(PyFloat_AS_DOUBLE(value))) {
            check(enter([&] { return PyDict_SetItem(record, key.ptr(), Py_None); }));
        } else if (value == nullptr && PyErr_Occurred()) {
            throw PythonError{};
        }
    }
}

ref in_left_order(const Invocation& invocation, py::handle merged, py::handle left, py::handle added) {
    const Interned& n = invocation.state.kept<Interned>();
    if (size(merged) != 0) {
        return borrowed(merged.ptr());
    }
    ref columns = owned(enter([&] { return PySequence_List(attribute(left, n.columns).ptr()); }));
    check(enter([&] { return PyList_Append(columns.ptr(), added.ptr()); }));
    return call_method(merged, n.reindex, keyword(n.columns, columns));
}

}  // namespace gateways::pandas
