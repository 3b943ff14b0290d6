// The next step number: one more than the largest in the whole table, across CRMs.
// Only reads: reserving the number is the caller's business.
#include "generated/steps.hpp"
#include "module/own_table.hpp"
#include "sql/statement.hpp"
#include "steps/interned.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template largest_step{"Select max(app_step_id)::int from {schema}.{table}", {"schema", "table"}};

}  // namespace

ref next_app_step_id(const Invocation& invocation, py::handle self) {
    const Interned& n = interned(invocation);

    auto [schema, table] = own_table(invocation, self);
    ref result = call_method(attribute(self, n.engine), n.execute, largest_step(schema, table));
    ref largest = call_method(result, n.scalar);

    // An empty table has no largest number: its first step is 1.
    if (largest.is_none()) {
        return borrowed(n.one);
    }
    return add(largest, n.one);
}

}  // namespace gateways::steps
