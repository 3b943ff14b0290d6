// The module's state, owned by the module object: every name and fixed value the methods
// use, the type of its methods' bodies, and the caches. Made when the module is executed and
// released with the module. Names are interned, so that attribute and dictionary lookups
// find them by identity and the keyword names of a call match the callee's parameters at
// once.
#pragma once

#include <Python.h>

#include "caps/names.hpp"
#include "module/names.hpp"
#include "names/names.hpp"
#include "pandas_facts.hpp"
#include "pandas_names.hpp"
#include "settings/names.hpp"
#include "sql/checked_identifiers.hpp"
#include "steps/names.hpp"

namespace gateways {

// Names more than one group uses; each group lists its own in its folder's names.hpp.
// clang-format off
#define GATEWAYS_SHARED_NAMES(NAME, TEXT, KEYWORDS)                                  \
    NAME(pd) NAME(engine) NAME(schema) NAME(table) NAME(get) NAME(execute)           \
    NAME(read_sql) NAME(rename) NAME(isna) NAME(crm_id) NAME(gateway_id) NAME(id)    \
    NAME(mid_id) NAME(step) NAME(processor) NAME(name)                               \
    TEXT(empty, "")                                                                  \
    KEYWORDS(kw_columns, "columns")

#define GATEWAYS_NAMES(NAME, TEXT, KEYWORDS)                \
    GATEWAYS_SHARED_NAMES(NAME, TEXT, KEYWORDS)             \
    GATEWAYS_MODULE_NAMES(NAME, TEXT, KEYWORDS)             \
    GATEWAYS_PANDAS_NAMES(NAME, TEXT, KEYWORDS)             \
    GATEWAYS_SETTINGS_NAMES(NAME, TEXT, KEYWORDS)           \
    GATEWAYS_NAMES_GROUP_NAMES(NAME, TEXT, KEYWORDS)      \
    GATEWAYS_STEPS_NAMES(NAME, TEXT, KEYWORDS)              \
    GATEWAYS_CAPS_NAMES(NAME, TEXT, KEYWORDS)
// clang-format on

struct State {
#define GATEWAYS_MEMBER(name, ...) PyObject* name = nullptr;
    GATEWAYS_NAMES(GATEWAYS_MEMBER, GATEWAYS_MEMBER, GATEWAYS_MEMBER)
#undef GATEWAYS_MEMBER

    PyObject* zero = nullptr;         // 0
    PyObject* one = nullptr;          // 1
    PyObject* default_cap = nullptr;  // 20000.0, the cap of a gateway that has none

    PyTypeObject* body_type = nullptr;  // the type of what runs the methods' bodies

    sql::CheckedIdentifiers checked_identifiers;  // schema and table names already checked

    pandas_versions::Facts pandas;  // what the pandas last given does
};

// A new state with every name and fixed value made; null with the error set when one
// cannot be made.
State* new_state();

// Releases everything the state holds, and the state.
void delete_state(State* state);

// The module's garbage-collector support: what may take part in a reference cycle (the
// type, which refers to the module, and the objects the caches learnt about), visited
// and cleared alike.
int visit_state(State& state, visitproc visit, void* arg);
void clear_state(State& state);

}  // namespace gateways
