// A CRM's cap model: the rows of the object's cap table joined with the CRM's step
// assignments in the default account's step table.
#include "caps/interned.hpp"
#include "module/method_table.hpp"
#include "module/own_table.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"

namespace gateways::caps {
namespace {

constexpr sql::Template statement{R"(
        select b.gateway_id, b.crm_id, a.* from {schema}.{table} a inner join ui_54407332_clients.steps b on b.mid_id = a.mid_id and b.crm_id = '{crm_id}' and b.step = a.step
        )",
                                  {"schema", "table", "crm_id"}};

ref get_gateway_cap_model_(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const Interned& n = interned(invocation);

    ref read_sql = module_attribute(invocation.global(n.pd), n.read_sql);
    auto [schema, table] = own_table(invocation, self);
    sql::Value crm = sql::quoted(crm_id, "crm_id");
    ref query = statement(schema, table, crm);
    return call(read_sql, query, attribute(self, n.engine));
}

}  // namespace

const Body<2> get_gateway_cap_model = body<get_gateway_cap_model_>();

}  // namespace gateways::caps
