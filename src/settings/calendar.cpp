// Date bounds for the reports, from the host's local clock through the module-level dt.
#include "generated/settings.hpp"
#include "settings/interned.hpp"

namespace gateways::settings {

ref get_first_dom(const Invocation& invocation) {
    const Interned& n = interned(invocation);
    ref now = call_method(module_attribute(invocation.global(n.dt), n.datetime), n.now);
    ref first = call_method(now, n.replace, keyword(n.day, n.one));
    return call_method(first, n.date);
}

ref get_get_tomorrow(const Invocation& invocation) {
    const Interned& n = interned(invocation);
    ref now = call_method(module_attribute(invocation.global(n.dt), n.datetime), n.now);
    ref one_day = call(module_attribute(invocation.global(n.dt), n.timedelta), keyword(n.days, n.one));
    return call_method(add(now, one_day), n.date);
}

}  // namespace gateways::settings
