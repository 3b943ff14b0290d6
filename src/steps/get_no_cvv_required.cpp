// The steps of one CRM on which no card security code is required.
#include "module/method_table.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"
#include "steps/interned.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template not_required{" where scv_level= 'not required' and crm_id='{crm_id}'", {"crm_id"}};

ref get_no_cvv_required_(const Invocation& invocation, py::handle self, py::handle crm_id, py::handle columns) {
    const Interned& n = interned(invocation);

    ref where = not_required(sql::quoted(crm_id, "crm_id"));
    // The host's get writes the selection into its statement: checked here, handed on as given.
    sql::column_selection(columns, "columns");
    return call_method(self, n.get, columns, keyword(n.where, where));
}

}  // namespace

const Body<3> get_no_cvv_required = body<get_no_cvv_required_>();

}  // namespace gateways::steps
