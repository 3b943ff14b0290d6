// The stored alert levels of a cap table, read through the base class's row fetch.
#include "caps/interned.hpp"
#include "generated/caps.hpp"

namespace gateways::caps {

ref get_alert_level(const Invocation& invocation, py::handle self) {
    const Interned& n = interned(invocation);
    return call_method(self, n.get, new_list({n.mid_id, n.step, n.processor, n.gateway_id, n.alert_level}));
}

// The trailing cap table is asked for its key columns only.
ref get_trailing_alert_level(const Invocation& invocation, py::handle self) {
    const Interned& n = interned(invocation);
    return call_method(self, n.get, new_list({n.mid_id, n.step, n.processor}));
}

}  // namespace gateways::caps
