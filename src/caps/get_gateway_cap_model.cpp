// A CRM's cap model: the rows of the object's cap table joined with the CRM's step
// assignments in the default account's step table.
#include "module/method_table.hpp"
#include "sql/guards.hpp"
#include "sql/own_table.hpp"
#include "sql/statement.hpp"

namespace gateways::caps {
namespace {

constexpr sql::Template statement{R"(
        select b.gateway_id, b.crm_id, a.* from {schema}.{table} a inner join ui_54407332_clients.steps b on b.mid_id = a.mid_id and b.crm_id = '{crm_id}' and b.step = a.step
        )",
                                  {"schema", "table", "crm_id"}};

ref get_gateway_cap_model_(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const State& s = invocation.state;

    ref read_sql = module_attribute(invocation.global(s.pd), s.read_sql);
    auto [schema, table] = sql::own_table(self, s.schema, s.table, invocation.state.checked_identifiers);
    sql::Value crm = sql::quoted(crm_id, "crm_id");
    ref query = statement(schema, table, crm);
    return call(read_sql, query, getattr(self, s.engine));
}

}  // namespace

const Body<2> get_gateway_cap_model = body<get_gateway_cap_model_>();

}  // namespace gateways::caps
