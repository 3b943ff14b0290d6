// The steps of one CRM on which no card security code is required.
#include "generated/steps.hpp"
#include "sql/statement.hpp"
#include "steps/interned.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template not_required{" where scv_level= 'not required' and crm_id='{crm_id}'", {"crm_id"}};

}  // namespace

// The host's get writes the column selection into its statement: it reaches get as it
// was given, once checked.
ref get_no_cvv_required(const Invocation& invocation, py::handle self, const sql::Quoted& crm_id,
                        const sql::Columns& columns) {
    const Interned& n = interned(invocation);
    return call_method(self, n.get, columns, keyword(n.where, not_required(crm_id)));
}

}  // namespace gateways::steps
