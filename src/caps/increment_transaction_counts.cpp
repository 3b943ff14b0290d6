// Counts one transaction against every cap row of a MID and step. The database
// increments the counters inside the one update, so concurrent counting loses nothing.
#include "caps/conflict_retry.hpp"
#include "module/method_table.hpp"
#include "sql/guards.hpp"
#include "sql/own_table.hpp"
#include "sql/statement.hpp"

namespace gateways::caps {
namespace {

constexpr sql::Template statement{"update {schema}.{table} set {set} where mid_id ={mid_id} and step = {step}",
                                  {"schema", "table", "set", "mid_id", "step"}};

ref increment_transaction_counts_(const Invocation& invocation, py::handle self, py::handle mid_id,
                                  py::handle /*processor*/, py::handle step, py::handle is_lp) {
    const State& s = invocation.state;
    // The processor takes no part: every processor's row is counted.

    std::string_view set =
        is_true(is_lp) ? "used_dtc = used_dtc+1 , used_lptc = used_lptc+1" : "used_dtc = used_dtc+1 ";

    ref engine = getattr(self, s.engine);
    ref execute = getattr(engine, s.execute);
    auto [schema, table] = sql::own_table(self, s.schema, s.table, invocation.state.checked_identifiers);
    sql::Value mid = sql::integer(mid_id);
    sql::Value step_number = sql::integer(step);

    // Rows of a hot MID and step can be locked in different orders by concurrent updates;
    // the server then rolls one back, and it is counted again.
    execute_retrying_conflicts(s, engine, execute, statement(schema, table, set, mid, step_number));
    return none();
}

}  // namespace

const Body<5> increment_transaction_counts = body<increment_transaction_counts_>();

}  // namespace gateways::caps
