/*
 * Reads the object's schema and table names and checks each through identifier, so repeated exact
 * strs reuse the shared `checked` cache.
 */
#include "sql/own_table.hpp"

#include "sql/guards.hpp"

namespace gateways::sql {

OwnTable own_table(py::handle self, py::handle schema_attribute, py::handle table_attribute,
                   CheckedIdentifiers& checked) {
    // The schema goes first: a refused schema throws before the table attribute is read.
    Value schema = identifier(attribute(self, schema_attribute), "schema", checked);
    Value table = identifier(attribute(self, table_attribute), "table", checked);
    return {std::move(schema), std::move(table)};
}

}  // namespace gateways::sql
