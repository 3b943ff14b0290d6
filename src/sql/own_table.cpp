#include "sql/own_table.hpp"

#include "sql/guards.hpp"

namespace gateways::sql {

OwnTable own_table(py::handle self, PyObject* schema_attribute, PyObject* table_attribute,
                   CheckedIdentifiers& checked) {
    Value schema = identifier(getattr(self, schema_attribute), "schema", checked);
    Value table = identifier(getattr(self, table_attribute), "table", checked);
    return {std::move(schema), std::move(table)};
}

}  // namespace gateways::sql
