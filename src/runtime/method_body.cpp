#include "runtime/method_body.hpp"

#include <structmember.h>

#include "runtime/boundary.hpp"
#include "runtime/stack_guard.hpp"
#include "runtime/traceback.hpp"

namespace gateways {
namespace {

struct Body {
    PyObject_HEAD vectorcallfunc vectorcall;
    Runner run;
    const void* method;
    void* context;
    int line;
    Py_ssize_t parameters;
    PyObject* code;           // the code of the method's Python function
    PyObject* globals;        // the module namespace; null once the collector cleared it
    PyObject* traced_name;    // "gateways.<Class>.<method>", the traceback entry's name
    PyObject* filename;       // the traceback entry's file
    const char* traced_utf8;  // their texts, made once: an error path allocates nothing
    const char* filename_utf8;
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
    return boundary<PyObject*>(nullptr,
                               [&] { return body->run(body->method, body->context, body->globals, bound).release(); });
}

// Called from the method's Python frame, which counts against the recursion limit and
// is the method's traceback entry.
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
    Py_CLEAR(body->code);
    Py_CLEAR(body->traced_name);
    Py_CLEAR(body->filename);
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

ref make_body(PyTypeObject* type, const FunctionSpec& spec, ref code, ref traced_name, ref filename, ref globals) {
    const char* traced_utf8 = PyUnicode_AsUTF8(traced_name.ptr());
    const char* filename_utf8 = traced_utf8 != nullptr ? PyUnicode_AsUTF8(filename.ptr()) : nullptr;
    if (filename_utf8 == nullptr) {
        throw PythonError{};
    }
    auto* body = enter([&] { return PyObject_GC_New(Body, type); });
    if (body == nullptr) {
        throw PythonError{};
    }
    body->vectorcall = vectorcall;
    body->run = spec.run;
    body->method = spec.method;
    body->context = spec.context;
    body->line = spec.line;
    body->parameters = static_cast<Py_ssize_t>(spec.parameters.size());
    body->code = code.release();
    body->globals = globals.release();
    body->traced_name = traced_name.release();
    body->filename = filename.release();
    body->traced_utf8 = traced_utf8;
    body->filename_utf8 = filename_utf8;
    PyObject_GC_Track(body);
    return ref::steal(reinterpret_cast<PyObject*>(body));
}

bool is_body(PyObject* object) noexcept {
    return Py_TYPE(object)->tp_dealloc == dealloc;
}

Py_ssize_t body_parameters(PyObject* body) noexcept {
    return reinterpret_cast<Body*>(body)->parameters;
}

PyObject* body_code(PyObject* body) noexcept {
    return reinterpret_cast<Body*>(body)->code;
}

PyObject* run_body_frameless(PyObject* callable, PyObject* const* bound) noexcept {
    auto* body = reinterpret_cast<Body*>(callable);
    return enter([&]() -> PyObject* {
        if (Py_EnterRecursiveCall(" while calling a Python object") != 0) {
            return nullptr;
        }
        PyObject* result = run(body, bound);
        Py_LeaveRecursiveCall();
        if (result == nullptr) {
            add_traceback_entry(body->traced_utf8, body->filename_utf8, body->line);
        }
        return result;
    });
}

}  // namespace gateways
