// The gateways of one CRM, or of every CRM, with their corporation.
#include "module/method_table.hpp"
#include "names/interned.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"

namespace gateways::names {
namespace {

// The CRM stands unquoted here, so it must be a plain number.
constexpr sql::Template one_crm{" WHERE crm_id = {crm_id} ", {"crm_id"}};

ref gateway_corp_list_(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const Interned& n = interned(invocation);

    ref where = borrowed(n.empty);
    if (is_true(crm_id)) {
        where = one_crm(sql::number(crm_id, "crm_id"));
    }
    ref df = call_method(self, n.get, keyword(n.columns, new_list({n.id, n.gateway_corp})), keyword(n.where, where));
    return call_method(df, n.rename, keyword(n.columns, new_dict(n.id, n.gateway_id)));
}

}  // namespace

const Body<2> gateway_corp_list = body<gateway_corp_list_>();

}  // namespace gateways::names
