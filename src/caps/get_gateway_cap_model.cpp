// A CRM's cap model: the rows of the object's cap table joined with the CRM's step
// assignments in the default account's step table.
#include "caps/interned.hpp"
#include "generated/caps.hpp"
#include "module/own_table.hpp"
#include "sql/statement.hpp"

namespace gateways::caps {
namespace {

constexpr sql::Template statement{R"(
        select b.gateway_id, b.crm_id, a.* from {schema}.{table} a inner join ui_54407332_clients.steps b on b.mid_id = a.mid_id and b.crm_id = '{crm_id}' and b.step = a.step
        )",
                                  {"schema", "table", "crm_id"}};

}  // namespace

ref get_gateway_cap_model(const Invocation& invocation, py::handle self, const sql::Quoted& crm_id) {
    const Interned& n = interned(invocation);

    ref read_sql = module_attribute(invocation.global(n.pd), n.read_sql);
    auto [schema, table] = own_table(invocation, self);
    ref query = statement(schema, table, crm_id);
    return call(read_sql, query, attribute(self, n.engine));
}

}  // namespace gateways::caps
