// Counts one transaction against every cap row of a MID and step. The database
// increments the counters inside the one update, so concurrent counting loses nothing.
#include "caps/conflict_retry.hpp"
#include "caps/interned.hpp"
#include "generated/caps.hpp"
#include "module/own_table.hpp"
#include "sql/statement.hpp"

namespace gateways::caps {
namespace {

constexpr sql::Template statement{"update {schema}.{table} set {set} where mid_id ={mid_id} and step = {step}",
                                  {"schema", "table", "set", "mid_id", "step"}};

}  // namespace

// The processor takes no part: every processor's row is counted.
ref increment_transaction_counts(const Invocation& invocation, py::handle self, const sql::Integer& mid_id,
                                 py::handle /*processor*/, const sql::Integer& step, bool is_lp) {
    const Interned& n = interned(invocation);

    std::string_view set = is_lp ? "used_dtc = used_dtc+1 , used_lptc = used_lptc+1" : "used_dtc = used_dtc+1 ";
    ref engine = attribute(self, n.engine);
    ref execute = attribute(engine, n.execute);
    auto [schema, table] = own_table(invocation, self);

    // Rows of a hot MID and step can be locked in different orders by concurrent updates;
    // the server then rolls one back, and it is counted again.
    execute_retrying_conflicts(n, engine, execute, statement(schema, table, set, mid_id, step));
    return none();
}

}  // namespace gateways::caps
