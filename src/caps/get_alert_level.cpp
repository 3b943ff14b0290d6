// The stored alert levels of a cap table, read through the base class's row fetch.
#include "module/method_table.hpp"

namespace gateways::caps {
namespace {

ref get_alert_level_(const Invocation& invocation, py::handle self) {
    const State& s = invocation.state;
    return call_method(self, s.get, new_list({s.mid_id, s.step, s.processor, s.gateway_id, s.alert_level}));
}

// The trailing cap table is asked for its key columns only.
ref get_trailing_alert_level_(const Invocation& invocation, py::handle self) {
    const State& s = invocation.state;
    return call_method(self, s.get, new_list({s.mid_id, s.step, s.processor}));
}

}  // namespace

const Body<1> get_alert_level = body<get_alert_level_>();
const Body<1> get_trailing_alert_level = body<get_trailing_alert_level_>();

}  // namespace gateways::caps
