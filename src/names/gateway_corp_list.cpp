// The gateways of one CRM, or of every CRM, with their corporation.
#include "module/method_table.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"

namespace gateways::names {
namespace {

// The CRM stands unquoted here, so it must be a plain number.
constexpr sql::Template one_crm{" WHERE crm_id = {crm_id} ", {"crm_id"}};

ref gateway_corp_list_(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const State& s = invocation.state;

    ref where = borrowed(s.empty);
    if (is_true(crm_id)) {
        where = one_crm(sql::number(crm_id, "crm_id"));
    }
    ref df = call_method_with_keywords(self, s.get, {}, s.kw_columns_where, {new_list({s.id, s.gateway_corp}), where});
    return call_method_with_keywords(df, s.rename, {}, s.kw_columns, {new_dict(s.id, s.gateway_id)});
}

}  // namespace

const Body<2> gateway_corp_list = body<gateway_corp_list_>();

}  // namespace gateways::names
