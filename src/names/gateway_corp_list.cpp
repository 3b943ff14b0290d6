// The gateways of one CRM, or of every CRM, with their corporation.
#include "generated/names.hpp"
#include "names/interned.hpp"
#include "sql/statement.hpp"

namespace gateways::names {
namespace {

// The CRM stands unquoted here, so it must be a plain number.
constexpr sql::Template one_crm{" WHERE crm_id = {crm_id} ", {"crm_id"}};

}  // namespace

ref gateway_corp_list(const Invocation& invocation, py::handle self, const sql::NumberIfTrue& crm_id) {
    const Interned& n = interned(invocation);

    ref where = crm_id ? one_crm(*crm_id) : borrowed(n.empty);
    ref df = call_method(self, n.get, keyword(n.columns, new_list({n.id, n.gateway_corp})), keyword(n.where, where));
    return call_method(df, n.rename, keyword(n.columns, new_dict(n.id, n.gateway_id)));
}

}  // namespace gateways::names
