// For one CRM: the gateway ids that have rows in the names table and in the settings
// table (update lists), and the ids still missing from each (insert lists).
#include "generated/names.hpp"
#include "module/own_table.hpp"
#include "names/interned.hpp"
#include "sql/statement.hpp"

namespace gateways::names {
namespace {

constexpr long first_candidate = 1;
constexpr long last_candidate = 999;

constexpr sql::Template names_rows{"select  id from {schema}.{table} where crm_id = '{crm_id}'",
                                   {"schema", "table", "crm_id"}};
constexpr sql::Template settings_rows{"select gateway_id from {schema}.gateway_settings where crm_id = '{crm_id}'",
                                      {"schema", "crm_id"}};

// list(range(first_candidate, last_candidate + 1))
ref candidates() {
    ref list = owned(enter([&] { return PyList_New(last_candidate - first_candidate + 1); }));
    for (long id = first_candidate; id <= last_candidate; ++id) {
        PyList_SET_ITEM(list.ptr(), id - first_candidate, owned(PyLong_FromLong(id)).release());
    }
    return list;
}

// [row[0] for row in rows], read to the end.
ref first_column(const Interned& n, py::handle rows) {
    ref values = new_list({});
    ref rows_left = iterator(rows);
    while (ref row = next(rows_left)) {
        append(values, getitem(row, n.zero));
    }
    return values;
}

// sorted(set(sources...) - set(excluded)); values that cannot be ordered against each
// other keep the order in which they first occur instead.
ref difference(std::initializer_list<py::handle> sources, py::handle excluded) {
    ref remaining = new_set();
    for (py::handle source : sources) {
        for_each_item(source, [&](py::handle value) { set_add(remaining, value); });
    }
    for_each_item(excluded, [&](py::handle value) { set_discard(remaining, value); });

    ref values = list_of(remaining);
    if (sorted_in_place(values)) {
        return values;
    }
    ref in_order = new_list({});
    for (py::handle source : sources) {
        for_each_item(source, [&](py::handle value) {
            if (set_discard(remaining, value)) {
                append(in_order, value);
            }
        });
    }
    return in_order;
}

}  // namespace

ref update_lists(const Invocation& invocation, py::handle self, const sql::Quoted& crm_id) {
    const Interned& n = interned(invocation);

    ref gt_list = candidates();

    auto [schema, table] = own_table(invocation, self);
    // self.engine is read for each statement, as the Python method reads it.
    ref gateways_up =
        first_column(n, call_method(attribute(self, n.engine), n.execute, names_rows(schema, table, crm_id)));
    ref gateway_set_up =
        first_column(n, call_method(attribute(self, n.engine), n.execute, settings_rows(schema, crm_id)));

    ref lists = new_dict();
    setitem(lists, n.gt_list, gt_list);
    setitem(lists, n.gateways_up, gateways_up);
    setitem(lists, n.gateway_set_up, gateway_set_up);
    setitem(lists, n.gateways_ins, difference({gt_list}, gateways_up));
    setitem(lists, n.gateway_set_ins, difference({gt_list, gateways_up}, gateway_set_up));
    return lists;
}

}  // namespace gateways::names
