// Merchant account numbers recorded in the step table, by MID and step or by gateway.
#include "generated/steps.hpp"
#include "pandas/versions.hpp"
#include "sql/statement.hpp"
#include "steps/interned.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template by_mid{" where mid_id={mid_id} and step={step}", {"mid_id", "step"}};
constexpr sql::Template by_gateway{" where gateway_id={gateway_id} and crm_id = '{crm_id}' ", {"gateway_id", "crm_id"}};

}  // namespace

// The distinct (crm_id, mid_number) records of one MID on one step, or None.
ref get_mid_numbers_by_mid_id(const Invocation& invocation, py::handle self, const sql::Integer& mid_id,
                              const sql::Integer& step) {
    const Interned& n = interned(invocation);

    ref ret = call_method(self, n.get, new_list({n.crm_id, n.mid_number}), keyword(n.where, by_mid(mid_id, step)));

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
ref get_mid_numbers_by_gateway_id(const Invocation& invocation, py::handle self, const sql::Number& gateway_id,
                                  const sql::Quoted& crm_id) {
    const Interned& n = interned(invocation);

    ref rows = call_method(self, n.get, new_list({n.mid_number}), keyword(n.where, by_gateway(gateway_id, crm_id)));
    ref df = call_method(rows, n.dropna);

    if (size(df) == 0) {
        return none();
    }
    return getitem(call_method(getitem(df, n.mid_number), n.tolist), n.zero);
}

}  // namespace gateways::steps
