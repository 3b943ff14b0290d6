#pragma once

#include "caps/interned.hpp"

namespace gateways::caps {

// execute(statement), with `execute` the engine's, sent again when the server rolled it
// back for a deadlock (SQLSTATE 40P01) or a serialization failure (40001), the failure
// shows that the statement that lost is this one, and it ran on its own: a statement
// autocommitted so has changed nothing. A conflict of another statement (one the host's
// execute ran after this one committed) passes on, as does one where the failure does
// not say which statement lost. Within a transaction of the host's the whole transaction
// is lost, so the error passes on as the driver raised it, for the host to roll back and
// run its unit of work again. Which of the two it was, the failure says where it can (the
// driver connection's transaction status), else the engine's in_transaction(); where
// neither answers, it is not sent again.
// A few attempts with a short random pause between them; then the last error passes on
// unchanged. Any other error passes on at once.
void execute_retrying_conflicts(const Interned& n, py::handle engine, py::handle execute, py::handle statement);

}  // namespace gateways::caps
