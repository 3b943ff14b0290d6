#include "runtime/method_body.hpp"

#include <structmember.h>

#include "runtime/boundary.hpp"
#include "runtime/stack_guard.hpp"

namespace gateways {
namespace {

struct Body {
    PyObject_HEAD vectorcallfunc vectorcall;
    Runner run;
    void* context;
    Py_ssize_t parameters;
    PyObject* globals;      // the module namespace; null once the collector cleared it
    PyObject* traced_name;  // "gateways.<Class>.<method>", for messages
};

// Runs the C++ body. It stops short of the end of the C stack, so that methods reaching
// each other through the object raise RecursionError instead of crashing. The body's
// exception is the very object that was raised.
PyObject* run(Body* body, PyObject* const* bound) {
    if (stack_nearly_exhausted()) {
        PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
        return nullptr;
    }
    if (body->globals == nullptr) [[unlikely]] {
        PyErr_Format(PyExc_ReferenceError, "%U() outlived its module's namespace", body->traced_name);
        return nullptr;
    }
    return boundary<PyObject*>(nullptr, [&] { return body->run(body->context, body->globals, bound).release(); });
}

// Called from the method's Python frame, which counts against the recursion limit, is
// the method's traceback entry, and holds the body and the arguments for the call.
PyObject* vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
    auto* body = reinterpret_cast<Body*>(callable);
    if (kwnames != nullptr || PyVectorcall_NARGS(nargsf) != body->parameters) {
        PyErr_Format(PyExc_TypeError, "the body of %U() takes %zd positional arguments", body->traced_name,
                     body->parameters);
        return nullptr;
    }
    // Raising allocates, and an allocation can start the collector, whose finalizers run
    // Python code: the whole call is an entry.
    return enter([&] { return run(body, args); });
}

PyObject* repr(PyObject* self) {
    return PyUnicode_FromFormat("<method body of %U>", reinterpret_cast<Body*>(self)->traced_name);
}

// The type, which an instance holds until it is freed, and what tp_clear clears.
int traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(reinterpret_cast<Body*>(self)->globals);
    return 0;
}

int clear(PyObject* self) {
    Py_CLEAR(reinterpret_cast<Body*>(self)->globals);
    return 0;
}

void dealloc(PyObject* self) {
    auto* body = reinterpret_cast<Body*>(self);
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    clear(self);
    Py_CLEAR(body->traced_name);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

PyMemberDef members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Body, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_members, members},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {0, nullptr},
};

PyType_Spec type_spec = {
    "gateways.method_body",
    sizeof(Body),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_IMMUTABLETYPE |
        Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

}  // namespace

PyTypeObject* new_body_type(PyObject* module) {
    return reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &type_spec, nullptr));
}

ref make_body(PyTypeObject* type, const FunctionSpec& spec, ref traced_name, ref globals) {
    auto* body = enter([&] { return PyObject_GC_New(Body, type); });
    if (body == nullptr) {
        throw PythonError{};
    }
    body->vectorcall = vectorcall;
    body->run = spec.run;
    body->context = spec.context;
    body->parameters = static_cast<Py_ssize_t>(spec.parameters.size());
    body->globals = globals.release();
    body->traced_name = traced_name.release();
    PyObject_GC_Track(body);
    return ref::steal(reinterpret_cast<PyObject*>(body));
}

}  // namespace gateways
