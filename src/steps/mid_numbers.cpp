// Merchant account numbers recorded in the step table, by MID and step or by gateway.
#include "module/method_table.hpp"
#include "pandas/versions.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"
#include "steps/interned.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template by_mid{" where mid_id={mid_id} and step={step}", {"mid_id", "step"}};
constexpr sql::Template by_gateway{" where gateway_id={gateway_id} and crm_id = '{crm_id}' ", {"gateway_id", "crm_id"}};

// The distinct (crm_id, mid_number) records of one MID on one step, or None.
ref get_mid_numbers_by_mid_id_(const Invocation& invocation, py::handle self, py::handle mid_id, py::handle step) {
    const Interned& n = interned(invocation);

    sql::Value mid = sql::integer(mid_id);
    sql::Value step_number = sql::integer(step);
    ref ret = call_method(self, n.get, new_list({n.crm_id, n.mid_number}), keyword(n.where, by_mid(mid, step_number)));

    if (size(ret) == 0) {
        return none();
    }
    ref distinct = call_method(ret, n.drop_duplicates);
    ref records = call_method(distinct, n.to_dict, keyword(n.orient, n.records));
    // pandas 3 gives NaN for a missing text; a float column keeps its NaN, as on pandas 2.
    if (PyList_CheckExact(records.ptr()) && pandas::is_str_column(invocation, distinct, n.mid_number)) {
        pandas::missing_as_none(records, n.mid_number);
    }
    return records;
}

// The first non-null MID number of one gateway in one CRM, or None.
ref get_mid_numbers_by_gateway_id_(const Invocation& invocation, py::handle self, py::handle gateway_id,
                                   py::handle crm_id) {
    const Interned& n = interned(invocation);

    sql::Value gateway = sql::number(gateway_id, "gateway_id");
    sql::Value crm = sql::quoted(crm_id, "crm_id");
    ref rows = call_method(self, n.get, new_list({n.mid_number}), keyword(n.where, by_gateway(gateway, crm)));
    ref df = call_method(rows, n.dropna);

    if (size(df) == 0) {
        return none();
    }
    return getitem(call_method(getitem(df, n.mid_number), n.tolist), n.zero);
}

}  // namespace

const Body<3> get_mid_numbers_by_mid_id = body<get_mid_numbers_by_mid_id_>();
const Body<3> get_mid_numbers_by_gateway_id = body<get_mid_numbers_by_gateway_id_>();

}  // namespace gateways::steps
