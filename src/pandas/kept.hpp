// What the pandas routes keep in the module's state (State::kept): the strs they look up
// by, and what they learnt about the pandas they were last given.
#pragma once

#include "module/state.hpp"
#include "runtime/object_fact.hpp"

namespace gateways::pandas {

struct Interned : Kept {
    ref fillna = intern("fillna"), columns = intern("columns"), reindex = intern("reindex"), copy = intern("copy");
    ref iloc = intern("iloc"), hasnans = intern("hasnans"), dtype = intern("dtype"), dtypes = intern("dtypes");
    ref to_numpy = intern("to_numpy"), isetitem = intern("isetitem"), infer_objects = intern("infer_objects");
    ref Series = intern("Series"), index = intern("index"), name = intern("name"), isna = intern("isna");
    ref version = intern("__version__"), str = intern("str");
    ref zero = owned(PyLong_FromLong(0));
};

struct Facts : Kept {
    // Whether fillna warns when it infers object dtypes (2.2 and 2.3 do).
    ObjectFact<bool> fillna_warns;

    int visit(visitproc visit, void* arg) override { return fillna_warns.visit(visit, arg); }
    void clear() override { fillna_warns.clear(); }
};

}  // namespace gateways::pandas
