// Merchant account numbers recorded in the step table, by MID and step or by gateway.
#include "module/method_table.hpp"
#include "pandas_versions.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template by_mid{" where mid_id={mid_id} and step={step}", {"mid_id", "step"}};
constexpr sql::Template by_gateway{" where gateway_id={gateway_id} and crm_id = '{crm_id}' ", {"gateway_id", "crm_id"}};

// The distinct (crm_id, mid_number) records of one MID on one step, or None.
ref get_mid_numbers_by_mid_id_(const Invocation& invocation, py::handle self, py::handle mid_id, py::handle step) {
    const State& s = invocation.state;

    sql::Value mid = sql::integer(mid_id);
    sql::Value step_number = sql::integer(step);
    ref ret = call_method_with_keywords(self, s.get, {new_list({s.crm_id, s.mid_number})}, s.kw_where,
                                        {by_mid(mid, step_number)});

    if (size(ret) == 0) {
        return none();
    }
    ref distinct = call_method(ret, s.drop_duplicates);
    ref records = call_method_with_keywords(distinct, s.to_dict, {}, s.kw_orient, {s.records});
    // pandas 3 gives NaN for a missing text; a float column keeps its NaN, as on pandas 2.
    if (PyList_CheckExact(records.ptr()) && pandas_versions::is_str_column(s, distinct, s.mid_number)) {
        pandas_versions::missing_as_none(records, s.mid_number);
    }
    return records;
}

// The first non-null MID number of one gateway in one CRM, or None.
ref get_mid_numbers_by_gateway_id_(const Invocation& invocation, py::handle self, py::handle gateway_id,
                                   py::handle crm_id) {
    const State& s = invocation.state;

    sql::Value gateway = sql::number(gateway_id, "gateway_id");
    sql::Value crm = sql::quoted(crm_id, "crm_id");
    ref rows =
        call_method_with_keywords(self, s.get, {new_list({s.mid_number})}, s.kw_where, {by_gateway(gateway, crm)});
    ref df = call_method(rows, s.dropna);

    if (size(df) == 0) {
        return none();
    }
    return getitem(call_method(getitem(df, s.mid_number), s.tolist), s.zero);
}

}  // namespace

const Body<3> get_mid_numbers_by_mid_id = body<get_mid_numbers_by_mid_id_>();
const Body<3> get_mid_numbers_by_gateway_id = body<get_mid_numbers_by_gateway_id_>();

}  // namespace gateways::steps
