// What a body receives for an argument whose parameter has a kind (src/methods.txt): the
// argument checked as the kind says and in the form the statement takes. Each is made
// from the argument and the parameter's name, which a refusal names.
#pragma once

#include <optional>

#include "sql/guards.hpp"

namespace gateways::sql {

// quoted: a value between quotes
struct Quoted : Value {
    Quoted(py::handle value, const char* name) : Value(quoted(value, name)) {}
};

// number: a plain number, without quotes
struct Number : Value {
    Number(py::handle value, const char* name) : Value(number(value, name)) {}
};

// integer: the digits of int() of the value
struct Integer : Value {
    Integer(py::handle value, const char* /*name*/) : Value(integer(value)) {}
};

// number_list: a list of whole numbers; a value that is not a list (a subclass of list is
// one) is its one element
struct NumberList : Value {
    NumberList(py::handle value, const char* name) : Value(number_list(listed(value), name)) {}

private:
    static ref listed(py::handle value) { return PyList_Check(value.ptr()) ? borrowed(value) : new_list({value}); }
};

// columns: a column selection the host's get writes, handed on as it was given
struct Columns : py::handle {
    Columns(py::handle value, const char* name) : py::handle(value) { column_selection(value, name); }
};

// A quoted or number parameter whose default is False: tested for truth, and checked
// only when true; it converts to false when the value was not.
template <class Checked>
class IfTrue {
public:
    IfTrue(py::handle value, const char* name) {
        if (is_true(value)) {
            checked_.emplace(value, name);
        }
    }

    explicit operator bool() const { return checked_.has_value(); }
    const Checked& operator*() const { return *checked_; }

private:
    std::optional<Checked> checked_;
};

using QuotedIfTrue = IfTrue<Quoted>;
using NumberIfTrue = IfTrue<Number>;

// The argument as a body takes it: unchanged as a handle, tested for truth as a bool, or
// checked as one of the kinds above.
template <class Type>
Type argument(py::handle value, const char* name) {
    if constexpr (std::is_same_v<Type, py::handle>) {
        return value;
    } else if constexpr (std::is_same_v<Type, bool>) {
        return is_true(value);
    } else {
        return Type(value, name);
    }
}

}  // namespace gateways::sql
