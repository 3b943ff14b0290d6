// The strs the step methods look up by, kept in the module's state (State::kept).
#pragma once

#include "module/invocation.hpp"

namespace gateways::steps {

struct Interned : Kept {
    ref engine = intern("engine"), execute = intern("execute"), get = intern("get"), where = intern("where");
    ref scalar = intern("scalar"), drop_duplicates = intern("drop_duplicates"), to_dict = intern("to_dict");
    ref orient = intern("orient"), records = intern("records"), dropna = intern("dropna"), tolist = intern("tolist");
    ref crm_id = intern("crm_id"), mid_number = intern("mid_number");
    ref zero = owned(PyLong_FromLong(0)), one = owned(PyLong_FromLong(1));
};

inline const Interned& interned(const Invocation& invocation) {
    return invocation.state.kept<Interned>();
}

}  // namespace gateways::steps
