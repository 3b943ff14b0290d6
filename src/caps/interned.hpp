// The strs the cap methods look up by, kept in the module's state (State::kept).
#pragma once

#include "module/invocation.hpp"

namespace gateways::caps {

struct Interned : Kept {
    ref pd = intern("pd"), read_sql = intern("read_sql"), engine = intern("engine"), execute = intern("execute");
    ref get = intern("get");
    ref mid_id = intern("mid_id"), step = intern("step"), processor = intern("processor");
    ref gateway_id = intern("gateway_id"), alert_level = intern("alert_level");
    // what a failed update says of itself (conflict_retry.cpp)
    ref orig = intern("orig"), pgcode = intern("pgcode"), sqlstate = intern("sqlstate");
    ref statement = intern("statement"), cursor = intern("cursor"), query = intern("query");
    ref connection = intern("connection"), get_transaction_status = intern("get_transaction_status");
    ref in_transaction = intern("in_transaction");
};

inline const Interned& interned(const Invocation& invocation) {
    return invocation.state.kept<Interned>();
}

}  // namespace gateways::caps
