// The steps of one CRM on which no card security code is required.
#include "sql/guards.hpp"
#include "sql/statement.hpp"
#include "steps/methods.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template not_required{" where scv_level= 'not required' and crm_id='{crm_id}'", {"crm_id"}};

ref get_no_cvv_required_(const Invocation& invocation) {
    const State& s = invocation.state;
    py::handle self = invocation.arg(0), crm_id = invocation.arg(1), columns = invocation.arg(2);

    ref where = not_required(sql::quoted(crm_id, "crm_id"));
    return call_method_with_keywords(self, s.get, {columns}, s.kw_where, {where});
}

}  // namespace

const MethodSpec get_no_cvv_required{.name = "get_no_cvv_required",
                                     .parameters = {"self", "crm_id", "columns"},
                                     .defaults = {Default::False},
                                     .implementation = get_no_cvv_required_};

}  // namespace gateways::steps
