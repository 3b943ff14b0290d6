// Today's report with the monthly cap still available per gateway. The two reports are
// separate statements, run one after the other.
#include "module/method_table.hpp"
#include "pandas_versions.hpp"
#include "settings/missing_values.hpp"

namespace gateways::settings {
namespace {

ref cap_limits_(const Invocation& invocation, py::handle self, py::handle crm_id) {
    const State& s = invocation.state;

    ref today = call_method(self, s.today_cap_report, crm_id);
    ref merge = getattr(today, s.merge);
    ref month = call_method(self, s.mtd_cap_report, crm_id);

    ref month_totals = call_method_with_keywords(getitem(month, new_list({s.gateway_id, s.crm_id, s.processed})),
                                                 s.rename, {new_dict(s.processed, s.available)}, s.kw_axis, {s.one});
    ref df = call_with_keywords(merge, {month_totals}, s.kw_on_how, {new_list({s.gateway_id, s.crm_id}), s.left});
    df = pandas_versions::in_left_order(s, df, today, s.available);
    // Here `available` holds the month's use until it becomes what is left.
    set_available(s, df, s.monthly_cap, s.available);
    return df;
}

}  // namespace

const Body<2> cap_limits = body<cap_limits_>();

}  // namespace gateways::settings
