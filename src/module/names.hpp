// The names only the module's building uses (classes and constructors), for the module's
// state (module/state.hpp):
// NAME is a name interned from its own text, TEXT(member, text) an interned text,
// KEYWORDS(member, names...) a tuple of keyword names.
#pragma once

// clang-format off
#define GATEWAYS_MODULE_NAMES(NAME, TEXT, KEYWORDS)                                         \
    NAME(ClientStructure) NAME(Db) NAME(set_constraint) NAME(cc_type)                       \
    NAME(gateway_settings) NAME(gateways) NAME(steps) NAME(processing) NAME(cap)            \
    NAME(cap_cc_type) NAME(trailing_cap) NAME(gateway_settings_pk) NAME(gatewaynames_pk)    \
    NAME(steps_pk) NAME(cap_pk) NAME(cap_cc_type_pk) NAME(trailing_cap_pk)                  \
    TEXT(init, "__init__")                                                                  \
    TEXT(steps_key, "app_step_id, crm_id")
// clang-format on
