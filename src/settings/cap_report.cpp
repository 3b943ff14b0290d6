// Each gateway's daily and monthly cap beside its approved total since a time (or ever),
// for one CRM; the month-to-date and today's reports are the two bounds the host uses.
#include "generated/settings.hpp"
#include "module/own_table.hpp"
#include "pandas/versions.hpp"
#include "settings/interned.hpp"
#include "sql/statement.hpp"

namespace gateways::settings {
namespace {

constexpr sql::Template statement{R"(         
select a.crm_id, a.gateway_id, a.daily_cap,a.monthly_cap, processed from {schema}.{table} a 
   left join( 
       select crm_id, gateway_id, sum(order_total)::numeric processed from crm_global.orders 
       where crm_id = '{crm_id}' {date_clause} and decline_reason is null
       group by crm_id, gateway_id
       )  b  on  a.crm_id  = b.crm_id and a.gateway_id =  b.gateway_id
    where a.crm_id  = '{crm_id}'
           )",
                                  {"schema", "table", "crm_id", "date_clause"}};

constexpr sql::Template date_clause{"and time_stamp >=  '{s_date}'", {"s_date"}};

}  // namespace

ref cap_report(const Invocation& invocation, py::handle self, const sql::Quoted& crm_id,
               const sql::QuotedIfTrue& s_date) {
    const Interned& n = interned(invocation);

    ref pd = invocation.global(n.pd);
    ref read_sql = module_attribute(pd, n.read_sql);
    auto [schema, table] = own_table(invocation, self);
    ref since = s_date ? date_clause(*s_date) : borrowed(n.empty);
    ref query = statement(schema, table, crm_id, since);

    ref df = call(read_sql, query, attribute(self, n.engine));
    return pandas::zero_filled_frame(invocation, pd, df);
}

ref mtd_cap_report(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const Interned& n = interned(invocation);
    ref report = attribute(self, n.cap_report);
    ref first_of_month = call_method(self, n.get_first_dom);
    return call(report, crm_id, first_of_month);
}

// Today is the date of the current time less the configured hour offset, read anew each call.
ref today_cap_report(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const Interned& n = interned(invocation);
    ref report = attribute(self, n.cap_report);
    ref now = call_method(module_attribute(invocation.global(n.dt), n.datetime), n.now);
    ref timedelta = module_attribute(invocation.global(n.dt), n.timedelta);
    ref offset = call(timedelta, keyword(n.hours, module_attribute(invocation.global(n.mod_conf), n.timeOffset)));
    ref report_date = call_method(subtract(now, offset), n.date);
    return call(report, crm_id, report_date);
}

}  // namespace gateways::settings
