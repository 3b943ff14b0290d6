// The names only the gateway-name lists use, for the module's state (module/state.hpp):
// NAME is a name interned from its own text, TEXT(member, text) an interned text,
// KEYWORDS(member, names...) a tuple of keyword names.
#pragma once

// clang-format off
#define GATEWAYS_NAMES_GROUP_NAMES(NAME, TEXT, KEYWORDS)                     \
    NAME(gateway_corp) NAME(gt_list) NAME(gateways_up) NAME(gateway_set_up)    \
    NAME(gateways_ins) NAME(gateway_set_ins)                                   \
    KEYWORDS(kw_columns_where, "columns", "where")
// clang-format on
