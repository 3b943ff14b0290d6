// This month's use of each gateway's cascade cap: the orders of cycles descending from
// an order with a dead-MID cascade action, summed per gateway they were processed on.
#include "generated/settings.hpp"
#include "module/own_table.hpp"
#include "settings/interned.hpp"
#include "settings/missing_values.hpp"
#include "sql/guards.hpp"
#include "sql/statement.hpp"

namespace gateways::settings {
namespace {

// The "--" line is an SQL comment: it must keep its own line.
constexpr sql::Template statement{R"(
        select a.crm_id, a.gateway_id, a.cascade_cap, b.cascade_processed from {schema}.{table} a
          left join(
            select c.crm_id, c.gateway_id, sum(c.order_total) cascade_processed from
              (select distinct(order_id) from processing.processing_actions where is_dead_mid_cascade AND crm_id='{crm_id}') a
              inner join augmented_data.order_cycles b on b.parent_id = a.order_id and b.crm_id = '{crm_id}'  and b.decline_reason is null
              and b.time_stamp between '{first_dom}'  AND '{tomorrow}'
              inner join crm_global.orders c on c.order_id =  b.order_id  and c.crm_id =  b.crm_id
              --inner join crm_global.orders  d on d.order_id =  b.parent_id  and d.gateway_id !=  c.gateway_id and c.crm_id =  b.crm_id
              group  by  c.crm_id, c.gateway_id
          )  b  on  a.crm_id  = b.crm_id and a.gateway_id =  b.gateway_id
        where a.crm_id  = '{crm_id}'

        )",
                                  {"schema", "table", "crm_id", "first_dom", "tomorrow"}};

}  // namespace

ref mtd_cascade_report(const Invocation& invocation, py::handle self, const sql::Quoted& crm_id) {
    const Interned& n = interned(invocation);

    auto [schema, table] = own_table(invocation, self);
    sql::Value first_dom = sql::quoted(call_method(self, n.get_first_dom), "get_first_dom()");
    sql::Value tomorrow = sql::quoted(call_method(self, n.get_get_tomorrow), "get_get_tomorrow()");
    ref query = statement(schema, table, crm_id, first_dom, tomorrow);

    ref df = call(module_attribute(invocation.global(n.pd), n.read_sql), query, attribute(self, n.engine));
    set_available(n, df, n.cascade_cap, n.cascade_processed);
    return df;
}

}  // namespace gateways::settings
