#include "pandas_versions.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

namespace gateways::pandas_versions {
namespace {

// Whether this pandas warns on fillna's inference: 2.2 and 2.3, by their version text
// (asking for their option to stop inferring would warn on pandas 3, where it is
// deprecated). Asked once per pandas module; a stand-in with no version does not warn.
bool warns_on_fillna(State& s, py::handle pd) {
    if (std::optional<bool> known = s.pandas.fillna_warns.about(pd.ptr())) {
        return *known;
    }
    bool warns = false;
    PyObject* version = enter([&] { return PyObject_GetAttr(pd.ptr(), s.version_attr); });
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
    s.pandas.fillna_warns.learn(pd.ptr(), warns);
    return warns;
}

// What fillna(0) gives an object column on pandas 2.1: the missing values filled, then
// the column's dtype inferred (infer_objects is that inference), whether or not anything
// was missing.
ref filled_object_column(const State& s, py::handle pd, py::handle column, bool missing) {
    if (!missing) {
        return call_method(column, s.infer_objects);
    }
    ref values = call_method_with_keywords(column, s.to_numpy, {}, s.kw_dtype_copy,
                                           {reinterpret_cast<PyObject*>(&PyBaseObject_Type), Py_True});
    setitem(values, call_method(pd, s.isna, values), s.zero);
    ref series = call_with_keywords(getattr(pd, s.Series), {values}, s.kw_index_name,
                                    {getattr(column, s.index), getattr(column, s.name)});
    return call_method(series, s.infer_objects);
}

bool is_object_dtype(const State& s, py::handle column) {
    return equal(getattr(column, s.dtype), reinterpret_cast<PyObject*>(&PyBaseObject_Type));
}

// fillna(0) of one column as pandas 2.1 gives it, or a null object where it would give
// the column unchanged.
ref filled_column(const State& s, py::handle pd, py::handle column) {
    bool missing = is_true(getattr(column, s.hasnans));
    if (is_object_dtype(s, column)) {
        return filled_object_column(s, pd, column, missing);
    }
    return missing ? call_method(column, s.fillna, s.zero) : ref();
}

}  // namespace

ref zero_filled_series(State& s, py::handle pd, py::handle series) {
    if (!warns_on_fillna(s, pd)) {
        return call_method(series, s.fillna, s.zero);
    }
    ref filled = filled_column(s, pd, series);
    return filled ? filled : call_method(series, s.copy);
}

ref zero_filled_frame(State& s, py::handle pd, py::handle df) {
    if (!warns_on_fillna(s, pd)) {
        return call_method(df, s.fillna, s.zero);
    }
    // Column by column, by position, so that repeated names stay apart.
    ref iloc = getattr(df, s.iloc);
    ref all_rows = owned(enter([] { return PySlice_New(nullptr, nullptr, nullptr); }));
    ref result = call_method(df, s.copy);
    for (Py_ssize_t i = 0, count = size(getattr(df, s.columns)); i < count; ++i) {
        ref position = owned(enter([&] { return PyLong_FromSsize_t(i); }));
        ref filled = filled_column(s, pd, getitem(iloc, pair(all_rows, position)));
        if (filled) {
            call_method(result, s.isetitem, position, filled);
        }
    }
    return result;
}

bool is_str_column(const State& s, py::handle frame, PyObject* key) {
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
    ref dtypes = answer(enter([&] { return PyObject_GetAttr(frame.ptr(), s.dtypes); }));
    ref dtype = dtypes ? answer(enter([&] { return PyObject_GetItem(dtypes.ptr(), key); })) : ref();
    ref name = dtype ? answer(enter([&] { return PyObject_GetAttr(dtype.ptr(), s.name); })) : ref();
    return name && PyUnicode_CheckExact(name.ptr()) && PyUnicode_Compare(name.ptr(), s.str_dtype) == 0;
}

void missing_as_none(py::handle records, PyObject* key) {
    for (Py_ssize_t i = 0, n = PyList_GET_SIZE(records.ptr()); i < n; ++i) {
        PyObject* record = PyList_GET_ITEM(records.ptr(), i);
        PyObject* value =
            PyDict_CheckExact(record) ? enter([&] { return PyDict_GetItemWithError(record, key); }) : nullptr;
        if (value != nullptr && PyFloat_CheckExact(value) && std::isnan(PyFloat_AS_DOUBLE(value))) {
            check(enter([&] { return PyDict_SetItem(record, key, Py_None); }));
        } else if (value == nullptr && PyErr_Occurred()) {
            throw PythonError{};
        }
    }
}

ref in_left_order(const State& s, py::handle merged, py::handle left, PyObject* added) {
    if (size(merged) != 0) {
        return borrowed(merged.ptr());
    }
    ref columns = owned(enter([&] { return PySequence_List(getattr(left, s.columns).ptr()); }));
    check(enter([&] { return PyList_Append(columns.ptr(), added); }));
    return call_method_with_keywords(merged, s.reindex, {}, s.kw_columns, {columns});
}

}  // namespace gateways::pandas_versions
