#include "caps/conflict_retry.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "runtime/calls.hpp"
#include "runtime/pending_error.hpp"

namespace gateways::caps {
namespace {

constexpr int attempts = 6;
constexpr int first_pause_ms = 10;  // the longest pause after the first failure; it doubles each time

bool is_conflict_code(py::handle code) {
    return PyUnicode_Check(code.ptr()) && (PyUnicode_CompareWithASCIIString(code.ptr(), "40P01") == 0 ||
                                           PyUnicode_CompareWithASCIIString(code.ptr(), "40001") == 0);
}

// What a lookup or call made while judging raised: an Exception is dropped; anything else
// (KeyboardInterrupt, SystemExit) passes on in place of the error judged.
void drop_or_pass_on(PendingError& judged) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) {
        judged.replaced();
    }
    clear_error();
}

// The outcome of a lookup or call made while judging, or a null object when it raised.
ref or_null(PyObject* outcome, PendingError& judged) {
    if (outcome == nullptr) {
        drop_or_pass_on(judged);
    }
    return ref::steal(outcome);
}

ref attribute_or_null(py::handle object, py::handle name, PendingError& judged) {
    return or_null(enter([&] { return PyObject_GetAttr(object.ptr(), name.ptr()); }), judged);
}

ref call_or_null(py::handle callable, PendingError& judged) {
    return or_null(enter([&] { return PyObject_CallNoArgs(callable.ptr()); }), judged);
}

// The driver's error: under SQLAlchemy's .orig, or the error itself.
ref driver_error(const Interned& n, PendingError& judged) {
    ref orig = attribute_or_null(judged.value(), n.orig, judged);
    return orig ? orig : borrowed(judged.value().ptr());
}

// The SQLSTATE of a driver's error (psycopg2's pgcode, psycopg's sqlstate).
bool has_conflict_code(const Interned& n, py::handle driver, PendingError& judged) {
    for (py::handle name : std::initializer_list<py::handle>{n.pgcode, n.sqlstate}) {
        ref code = attribute_or_null(driver, name, judged);
        if (code && is_conflict_code(code)) {
            return true;
        }
    }
    return false;
}

enum class Held { yes, no, unknown };

// What the failure itself says: psycopg2's error names its cursor, whose connection
// tells its transaction status after the failure. In error (3): the statement ran in a
// transaction that is still open, and lost. Idle (0): its own transaction ended with it,
// as when an engine's pooled connection was rolled back and returned. Anything else (a
// connection already taken by another thread, closed) says nothing either way.
Held held_by_the_failure(const Interned& n, py::handle driver, PendingError& judged) {
    ref cursor = attribute_or_null(driver, n.cursor, judged);
    ref connection = cursor && !cursor.is_none() ? attribute_or_null(cursor, n.connection, judged) : ref();
    ref ask = connection ? attribute_or_null(connection, n.get_transaction_status, judged) : ref();
    ref status = ask ? call_or_null(ask, judged) : ref();
    if (!status || !PyLong_CheckExact(status.ptr())) {
        return Held::unknown;
    }
    int overflow = 0;
    long code = PyLong_AsLongAndOverflow(status.ptr(), &overflow);
    return overflow != 0 ? Held::unknown : code == 0 ? Held::no : code == 3 ? Held::yes : Held::unknown;
}

// Whether the statement ran inside a transaction of the host's, which the conflict has
// lost as a whole. The failure's own evidence first; then the engine's in_transaction()
// (a SQLAlchemy Connection or Session has one); an engine that cannot say is taken as
// holding one: sending a statement twice inside the host's transaction is the worse
// error.
bool in_hosts_transaction(const Interned& n, py::handle engine, py::handle driver, PendingError& judged) {
    switch (held_by_the_failure(n, driver, judged)) {
        case Held::yes:
            return true;
        case Held::no:
            return false;
        case Held::unknown:
            break;
    }
    ref ask = attribute_or_null(engine, n.in_transaction, judged);
    ref answer = ask ? call_or_null(ask, judged) : ref();
    if (!answer) {
        return true;
    }
    int truth = enter([&] { return PyObject_IsTrue(answer.ptr()); });
    if (truth < 0) {
        drop_or_pass_on(judged);
        return true;
    }
    return truth != 0;
}

enum class Sender { module, other, unknown };

// Which statement the failure says lost: SQLAlchemy's error carries the statement it
// sent (.statement), psycopg2's its cursor, whose .query holds the bytes last sent on it.
// psycopg 3's errors carry neither. Each that is there must name the statement the module
// sent, and one at least must be there.
Sender sender(const Interned& n, py::handle statement, py::handle driver, PendingError& judged) {
    bool told = false;
    ref sent = attribute_or_null(judged.value(), n.statement, judged);
    if (sent && !sent.is_none()) {
        if (!PyUnicode_CheckExact(sent.ptr()) || PyUnicode_Compare(sent.ptr(), statement.ptr()) != 0) {
            return Sender::other;
        }
        told = true;
    }
    ref cursor = attribute_or_null(driver, n.cursor, judged);
    ref query = cursor && !cursor.is_none() ? attribute_or_null(cursor, n.query, judged) : ref();
    if (query && !query.is_none()) {
        Py_ssize_t length = 0;
        const char* ours = PyUnicode_AsUTF8AndSize(statement.ptr(), &length);
        if (ours == nullptr) {
            drop_or_pass_on(judged);
            return Sender::unknown;
        }
        if (!PyBytes_CheckExact(query.ptr()) || PyBytes_GET_SIZE(query.ptr()) != length ||
            std::memcmp(PyBytes_AS_STRING(query.ptr()), ours, static_cast<std::size_t>(length)) != 0) {
            return Sender::other;
        }
        told = true;
    }
    return told ? Sender::module : Sender::unknown;
}

// Whether the statement that raised the error being raised may be sent again: the
// failure is a conflict, it says the statement that lost is `statement`, and that
// statement ran on its own. The error stays as it is.
bool may_send_again(const Interned& n, py::handle engine, py::handle statement) {
    PendingError judged;
    ref driver = driver_error(n, judged);
    bool again = has_conflict_code(n, driver, judged) && sender(n, statement, driver, judged) == Sender::module &&
                 !in_hosts_transaction(n, engine, driver, judged);
    judged.restore();
    return again;
}

// A random pause after the nth failure, twice as long at most as after the one before,
// taken without the interpreter lock; a signal that arrived meanwhile is handled.
void backoff(int failures) {
    // Seeded from the thread and the clock: the pauses need only differ between threads.
    // std::random_device may throw where no entropy source is open to the process.
    thread_local std::minstd_rand random{static_cast<std::uint_fast32_t>(
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
        static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count()))};
    int longest = first_pause_ms << (failures - 1);
    std::uniform_int_distribution<int> microseconds(longest * 250, longest * 1000);
    auto span = std::chrono::microseconds(microseconds(random));
    without_lock([&] { std::this_thread::sleep_for(span); });
    handle_signals();
}

}  // namespace

void execute_retrying_conflicts(const Interned& n, py::handle engine, py::handle execute, py::handle statement) {
    for (int failures = 0;;) {
        try {
            call(execute, statement);
            return;
        } catch (const PythonError&) {
            if (++failures == attempts || !may_send_again(n, engine, statement)) {
                throw;
            }
        }
        clear_error();
        backoff(failures);
    }
}

}  // namespace gateways::caps
