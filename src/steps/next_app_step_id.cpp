// The next step number: one more than the largest in the whole table, across CRMs.
// Only reads: reserving the number is the caller's business.
#include "module/method_table.hpp"
#include "sql/guards.hpp"
#include "sql/own_table.hpp"
#include "sql/statement.hpp"

namespace gateways::steps {
namespace {

constexpr sql::Template largest_step{"Select max(app_step_id)::int from {schema}.{table}", {"schema", "table"}};

ref next_app_step_id_(const Invocation& invocation, py::handle self) {
    const State& s = invocation.state;

    auto [schema, table] = sql::own_table(self, s.schema, s.table, invocation.state.checked_identifiers);
    ref result = call_method(getattr(self, s.engine), s.execute, largest_step(schema, table));
    ref largest = call_method(result, s.scalar);

    // An empty table has no largest number: its first step is 1.
    if (largest.is_none()) {
        return borrowed(s.one);
    }
    return add(largest, s.one);
}

}  // namespace

const Body<1> next_app_step_id = body<next_app_step_id_>();

}  // namespace gateways::steps
