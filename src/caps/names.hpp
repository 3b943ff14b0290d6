// The names only the cap methods use, for the module's state (module/state.hpp):
// NAME is a name interned from its own text, TEXT(member, text) an interned text,
// KEYWORDS(member, names...) a tuple of keyword names.
#pragma once

// clang-format off
#define GATEWAYS_CAPS_NAMES(NAME, TEXT, KEYWORDS)                                    \
    NAME(alert_level) NAME(orig) NAME(pgcode) NAME(sqlstate) NAME(in_transaction)    \
    NAME(cursor) NAME(connection) NAME(get_transaction_status) NAME(statement) NAME(query)
// clang-format on
