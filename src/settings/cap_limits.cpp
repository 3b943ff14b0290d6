// Today's report with the monthly cap still available per gateway. The two reports are
// separate statements, run one after the other.
#include "generated/settings.hpp"
#include "pandas/versions.hpp"
#include "settings/interned.hpp"
#include "settings/missing_values.hpp"

namespace gateways::settings {

ref cap_limits(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const Interned& n = interned(invocation);

    ref today = call_method(self, n.today_cap_report, crm_id);
    ref merge = attribute(today, n.merge);
    ref month = call_method(self, n.mtd_cap_report, crm_id);

    ref month_totals = call_method(getitem(month, new_list({n.gateway_id, n.crm_id, n.processed})), n.rename,
                                   new_dict(n.processed, n.available), keyword(n.axis, n.one));
    ref df = call(merge, month_totals, keyword(n.on, new_list({n.gateway_id, n.crm_id})), keyword(n.how, n.left));
    df = pandas::in_left_order(invocation, df, today, n.available);
    // Here `available` holds the month's use until it becomes what is left.
    set_available(n, df, n.monthly_cap, n.available);
    return df;
}

}  // namespace gateways::settings
