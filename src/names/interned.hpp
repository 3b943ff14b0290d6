// The strs the gateway-name methods look up by, kept in the module's state (State::kept).
#pragma once

#include "module/invocation.hpp"

namespace gateways::names {

struct Interned : Kept {
    ref engine = intern("engine"), execute = intern("execute"), get = intern("get"), rename = intern("rename");
    ref columns = intern("columns"), where = intern("where");
    ref id = intern("id"), gateway_id = intern("gateway_id"), gateway_corp = intern("gateway_corp");
    // the keys of update_lists' result
    ref gt_list = intern("gt_list"), gateways_up = intern("gateways_up"), gateway_set_up = intern("gateway_set_up");
    ref gateways_ins = intern("gateways_ins"), gateway_set_ins = intern("gateway_set_ins");
    ref empty = intern(""), zero = owned(PyLong_FromLong(0));
};

inline const Interned& interned(const Invocation& invocation) {
    return invocation.state.kept<Interned>();
}

}  // namespace gateways::names
