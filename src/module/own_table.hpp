// The object's own table, as every statement on it names it.
#pragma once

#include "module/invocation.hpp"
#include "sql/own_table.hpp"

namespace gateways {

// self.schema and self.table, each checked as a plain name unless already checked.
inline sql::OwnTable own_table(const Invocation& invocation, py::handle self) {
    State& s = invocation.state;
    return sql::own_table(self, s.interned.schema, s.interned.table, s.checked_identifiers);
}

}  // namespace gateways
