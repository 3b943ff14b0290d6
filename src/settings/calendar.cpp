// Date bounds for the reports, from the host's local clock through the module-level dt.
#include "module/method_table.hpp"

namespace gateways::settings {
namespace {

ref get_first_dom_(const Invocation& invocation) {
    const State& s = invocation.state;
    ref now = call_method(module_attribute(invocation.global(s.dt), s.datetime), s.now);
    ref first = call_method_with_keywords(now, s.replace, {}, s.kw_day, {s.one});
    return call_method(first, s.date);
}

ref get_get_tomorrow_(const Invocation& invocation) {
    const State& s = invocation.state;
    ref now = call_method(module_attribute(invocation.global(s.dt), s.datetime), s.now);
    ref one_day = call_with_keywords(module_attribute(invocation.global(s.dt), s.timedelta), {}, s.kw_days, {s.one});
    return call_method(add(now, one_day), s.date);
}

}  // namespace

const Body<0> get_first_dom = body<get_first_dom_>();
const Body<0> get_get_tomorrow = body<get_get_tomorrow_>();

}  // namespace gateways::settings
