// Switches gateways of one CRM off with a single update: all of them or, if it fails, none.
#include "generated/settings.hpp"
#include "module/own_table.hpp"
#include "settings/interned.hpp"
#include "sql/statement.hpp"

namespace gateways::settings {
namespace {

constexpr sql::Template statement{
    "update {schema}.{table} set enabled = false where crm_id = '{crm_id}' and gateway_id = "
    "any(Array{gateway_ids}::int[]) ",
    {"schema", "table", "crm_id", "gateway_ids"}};

}  // namespace

ref disable(const Invocation& invocation, py::handle self, const sql::Quoted& crm_id,
            const sql::NumberList& gateway_id) {
    const Interned& n = interned(invocation);

    auto [schema, table] = own_table(invocation, self);
    call_method(attribute(self, n.engine), n.execute, statement(schema, table, crm_id, gateway_id));
    return none();
}

}  // namespace gateways::settings
