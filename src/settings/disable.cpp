// Switches gateways of one CRM off with a single update: all of them or, if it fails, none.
#include "module/method_table.hpp"
#include "module/own_table.hpp"
#include "settings/interned.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"

namespace gateways::settings {
namespace {

constexpr sql::Template statement{
    "update {schema}.{table} set enabled = false where crm_id = '{crm_id}' and gateway_id = "
    "any(Array{gateway_ids}::int[]) ",
    {"schema", "table", "crm_id", "gateway_ids"}};

ref disable_(const Invocation& invocation, py::handle self, py::handle crm_id, py::handle gateway_id) {
    const Interned& n = interned(invocation);

    // A list (or a subclass of it) is used as it is; anything else is one element.
    ref gateway_ids = PyList_Check(gateway_id.ptr()) ? borrowed(gateway_id.ptr()) : new_list({gateway_id.ptr()});

    auto [schema, table] = own_table(invocation, self);
    sql::Value crm = sql::quoted(crm_id, "crm_id");
    sql::Value ids = sql::number_list(gateway_ids, "gateway_id");

    call_method(attribute(self, n.engine), n.execute, statement(schema, table, crm, ids));
    return none();
}

}  // namespace

const Body<3> disable = body<disable_>();

}  // namespace gateways::settings
