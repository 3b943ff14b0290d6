// For one CRM: the gateway ids that have rows in the names table and in the settings
// table (update lists), and the ids still missing from each (insert lists).
#include "module/method_table.hpp"
#include "sql/guards.hpp"
#include "sql/own_table.hpp"
#include "sql/statement.hpp"

#include <initializer_list>

namespace gateways::names {
namespace {

constexpr long first_candidate = 1;
constexpr long last_candidate = 999;

constexpr sql::Template names_rows{"select  id from {schema}.{table} where crm_id = '{crm_id}'",
                                   {"schema", "table", "crm_id"}};
constexpr sql::Template settings_rows{"select gateway_id from {schema}.gateway_settings where crm_id = '{crm_id}'",
                                      {"schema", "crm_id"}};

ref candidates() {
    ref list = owned(enter([&] { return PyList_New(last_candidate - first_candidate + 1); }));
    for (long id = first_candidate; id <= last_candidate; ++id) {
        PyList_SET_ITEM(list.ptr(), id - first_candidate, owned(PyLong_FromLong(id)).release());
    }
    return list;
}

// row[0] of every row, in order; the result is read to the end.
ref first_column(const State& s, py::handle rows) {
    ref values = owned(enter([&] { return PyList_New(0); }));
    ref rows_left = iterator(rows);
    while (ref row = next(rows_left)) {
        check(enter([&] { return PyList_Append(values.ptr(), getitem(row, s.zero).ptr()); }));
    }
    return values;
}

// The values of `sources` that are not in `excluded`, each once (set semantics: value
// equality), in ascending order. Values that cannot be ordered against each other keep
// the order in which they first occur instead.
ref difference(std::initializer_list<py::handle> sources, py::handle excluded) {
    ref remaining = owned(enter([&] { return PySet_New(nullptr); }));
    for (py::handle source : sources) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(source.ptr()); ++i) {
            check(enter([&] { return PySet_Add(remaining.ptr(), PyList_GET_ITEM(source.ptr(), i)); }));
        }
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(excluded.ptr()); ++i) {
        check(enter([&] { return PySet_Discard(remaining.ptr(), PyList_GET_ITEM(excluded.ptr(), i)); }));
    }

    ref values = owned(enter([&] { return PySequence_List(remaining.ptr()); }));
    if (enter([&] { return PyList_Sort(values.ptr()); }) == 0) {
        return values;
    }
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
        throw PythonError{};
    }
    clear_error();
    ref in_order = owned(enter([&] { return PyList_New(0); }));
    for (py::handle source : sources) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(source.ptr()); ++i) {
            PyObject* value = PyList_GET_ITEM(source.ptr(), i);
            int present = enter([&] { return PySet_Discard(remaining.ptr(), value); });
            check(present);
            if (present == 1) {
                check(enter([&] { return PyList_Append(in_order.ptr(), value); }));
            }
        }
    }
    return in_order;
}

ref update_lists_(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const State& s = invocation.state;

    ref gt_list = candidates();

    auto [schema, table] = sql::own_table(self, s.schema, s.table, invocation.state.checked_identifiers);
    sql::Value crm = sql::quoted(crm_id, "crm_id");
    ref gateways_up = first_column(s, call_method(getattr(self, s.engine), s.execute, names_rows(schema, table, crm)));
    ref gateway_set_up = first_column(s, call_method(getattr(self, s.engine), s.execute, settings_rows(schema, crm)));

    ref gateways_ins = difference({gt_list}, gateways_up);
    ref gateway_set_ins = difference({gt_list, gateways_up}, gateway_set_up);

    ref lists = owned(enter([&] { return PyDict_New(); }));
    check(enter([&] { return PyDict_SetItem(lists.ptr(), s.gt_list, gt_list.ptr()); }));
    check(enter([&] { return PyDict_SetItem(lists.ptr(), s.gateways_up, gateways_up.ptr()); }));
    check(enter([&] { return PyDict_SetItem(lists.ptr(), s.gateway_set_up, gateway_set_up.ptr()); }));
    check(enter([&] { return PyDict_SetItem(lists.ptr(), s.gateways_ins, gateways_ins.ptr()); }));
    check(enter([&] { return PyDict_SetItem(lists.ptr(), s.gateway_set_ins, gateway_set_ins.ptr()); }));
    return lists;
}

}  // namespace

const Body<2> update_lists = body<update_lists_>();

}  // namespace gateways::names
