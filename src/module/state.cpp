#include "module/state.hpp"

#include <initializer_list>

namespace gateways {
namespace {

PyObject* interned(const char* text) {
    return PyUnicode_InternFromString(text);
}

PyObject* keywords(std::initializer_list<const char*> names) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
    if (tuple == nullptr) {
        return nullptr;
    }
    Py_ssize_t index = 0;
    for (const char* name : names) {
        PyObject* text = interned(name);
        if (text == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, index++, text);
    }
    return tuple;
}

bool make_members(State* state) {
    bool made = true;
#define GATEWAYS_MAKE_NAME(name) made = made && (state->name = interned(#name)) != nullptr;
#define GATEWAYS_MAKE_TEXT(name, text) made = made && (state->name = interned(text)) != nullptr;
#define GATEWAYS_MAKE_KEYWORDS(name, ...) made = made && (state->name = keywords({__VA_ARGS__})) != nullptr;
    GATEWAYS_NAMES(GATEWAYS_MAKE_NAME, GATEWAYS_MAKE_TEXT, GATEWAYS_MAKE_KEYWORDS)
#undef GATEWAYS_MAKE_NAME
#undef GATEWAYS_MAKE_TEXT
#undef GATEWAYS_MAKE_KEYWORDS
    made = made && (state->zero = PyLong_FromLong(0)) != nullptr;
    made = made && (state->one = PyLong_FromLong(1)) != nullptr;
    made = made && (state->default_cap = PyFloat_FromDouble(20000.0)) != nullptr;
    return made;
}

}  // namespace

State* new_state() {
    auto* state = new State();
    if (!make_members(state)) {
        delete_state(state);
        return nullptr;
    }
    return state;
}

void delete_state(State* state) {
    clear_state(*state);
#define GATEWAYS_RELEASE(name, ...) Py_CLEAR(state->name);
    GATEWAYS_NAMES(GATEWAYS_RELEASE, GATEWAYS_RELEASE, GATEWAYS_RELEASE)
#undef GATEWAYS_RELEASE
    Py_CLEAR(state->zero);
    Py_CLEAR(state->one);
    Py_CLEAR(state->default_cap);
    state->checked_identifiers.clear();
    delete state;
}

int visit_state(State& state, visitproc visit, void* arg) {
    Py_VISIT(state.body_type);
    return state.pandas.visit(visit, arg);
}

void clear_state(State& state) {
    Py_CLEAR(state.body_type);
    state.pandas.clear();
}

}  // namespace gateways
