// The module's state, owned by the module object: the strs the module's building uses,
// the type of its methods' bodies, the identifiers already checked, and what each part
// of the module keeps. Made when the module is executed and released with the module.
// Strs are interned, so that attribute and dictionary lookups find them by identity and
// the keyword names of a call match the callee's parameters at once.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "module/interned.hpp"
#include "sql/checked_identifiers.hpp"

namespace gateways {

// What one part of the module (a class group, the pandas routes) keeps in the module's
// state: the strs it interns, what it learns. The state knows none of them by name: each
// part asks for its own by its type (State::kept), so adding a name to a part rebuilds
// that part alone.
class Kept {
public:
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    virtual ~Kept() = default;

    // What may take part in a reference cycle, for the collector.
    virtual int visit(visitproc /*visit*/, void* /*arg*/) { return 0; }
    virtual void clear() {}
};

struct State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { Py_CLEAR(body_type); }

    Interned interned;
    PyTypeObject* body_type = nullptr;  // the type of what runs the methods' bodies
    sql::CheckedIdentifiers checked_identifiers;

    // The part's own, made at its first use (a PythonError when that fails).
    template <class Part>
    Part& kept() {
        static const std::size_t slot = new_slot();
        if (slot >= kept_.size()) {
            kept_.resize(slot + 1);
        }
        std::unique_ptr<Kept>& held = kept_[slot];
        if (!held) {
            held = std::make_unique<Part>();
        }
        return static_cast<Part&>(*held);
    }

    // The module's garbage-collector support: what may take part in a reference cycle (the
    // type, which refers to the module, and what the parts learnt), visited and cleared
    // alike.
    int visit(visitproc visit, void* arg);
    void clear();

private:
    static std::size_t new_slot();

    std::vector<std::unique_ptr<Kept>> kept_;
};

}  // namespace gateways
