// The object's own table, {schema}.{table}: both names read from the object as they are
// now and checked as plain SQL names.
#pragma once

#include "sql/checked_identifiers.hpp"
#include "sql/value.hpp"

namespace gateways::sql {

struct OwnTable {
    Value schema;
    Value table;
};

// self.<schema_attribute> and self.<table_attribute>, each checked unless `checked`
// already holds it.
OwnTable own_table(py::handle self, py::handle schema_attribute, py::handle table_attribute,
                   CheckedIdentifiers& checked);

}  // namespace gateways::sql
