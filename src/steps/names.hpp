// The names only the step methods use, for the module's state (module/state.hpp):
// NAME is a name interned from its own text, TEXT(member, text) an interned text,
// KEYWORDS(member, names...) a tuple of keyword names.
#pragma once

// clang-format off
#define GATEWAYS_STEPS_NAMES(NAME, TEXT, KEYWORDS)                                \
    NAME(scalar) NAME(drop_duplicates) NAME(to_dict) NAME(dropna) NAME(tolist)    \
    NAME(mid_number) NAME(records)                                                \
    KEYWORDS(kw_where, "where")                                                   \
    KEYWORDS(kw_orient, "orient")
// clang-format on
