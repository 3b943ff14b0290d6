// The settings of every CRM with their day lists spread over rows, indexed by gateway.
#include "module/method_table.hpp"
#include "pandas_versions.hpp"

namespace gateways::settings {
namespace {

ref get_exploded_(const Invocation& invocation, py::handle self) {
    State& s = invocation.state;

    ref df = call_method_with_keywords(self, s.get, {}, s.kw_orderBy, {s.gateway_id});
    setattr(df, s.cascade_to,
            pandas_versions::zero_filled_series(s, invocation.global(s.pd), getattr(df, s.cascade_to)));
    ref exploded = call_method(self, s.explode, df, new_list({s.days, s.days_index}));
    ref trimmed = call_method_with_keywords(exploded, s.drop, {new_list({s.min_hour, s.max_hour})}, s.kw_axis, {s.one});
    return call_method(trimmed, s.set_index, s.gateway_id);
}

}  // namespace

const Body<1> get_exploded = body<get_exploded_>();

}  // namespace gateways::settings
