// What the module learnt about the pandas it was last given, held by the module's state
// and read only by pandas_versions.cpp.
#pragma once

#include "runtime/object_fact.hpp"

namespace gateways::pandas_versions {

struct Facts {
    // Whether fillna warns when it infers object dtypes (2.2 and 2.3 do).
    ObjectFact<bool> fillna_warns;

    int visit(visitproc visit, void* arg) { return fillna_warns.visit(visit, arg); }
    void clear() { fillna_warns.clear(); }
};

}  // namespace gateways::pandas_versions
