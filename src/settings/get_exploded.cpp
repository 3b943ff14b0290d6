// The settings of every CRM with their day lists spread over rows, indexed by gateway.
#include "generated/settings.hpp"
#include "pandas/versions.hpp"
#include "settings/interned.hpp"

namespace gateways::settings {

ref get_exploded(const Invocation& invocation, py::handle self) {
    const Interned& n = interned(invocation);

    ref df = call_method(self, n.get, keyword(n.orderBy, n.gateway_id));
    set_attribute(df, n.cascade_to,
                  pandas::zero_filled_series(invocation, invocation.global(n.pd), attribute(df, n.cascade_to)));
    ref exploded = call_method(self, n.explode, df, new_list({n.days, n.days_index}));
    ref trimmed = call_method(exploded, n.drop, new_list({n.min_hour, n.max_hour}), keyword(n.axis, n.one));
    return call_method(trimmed, n.set_index, n.gateway_id);
}

}  // namespace gateways::settings
