// The function's code is a one-line def, compiled once per parameter list, then placed at
// the line of the method's row, in a file named after the row's source file between
// angle brackets: not a Python file, so coverage and linecache leave it alone. Its frame
// counts against the recursion limit like any Python frame, per greenlet as the
// interpreter keeps it.
//
// Up to CPython 3.11 a frame costs more than the method's own work on a cheap call, so
// the function's vectorcall calls the body directly while no tracer or profiler is set
// and the arguments are all positional; anything else goes through the frame.
#include "runtime/python_function.hpp"

#include <string>

#include "runtime/calls.hpp"
#include "runtime/method_body.hpp"
#include "runtime/objects.hpp"

namespace gateways {
namespace {

constexpr Py_ssize_t max_parameters = 8;

#if PY_VERSION_HEX < 0x030C0000
PyObject* direct_call(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
    auto* function = reinterpret_cast<PyFunctionObject*>(callable);
    PyObject* body = PyCell_GET(PyTuple_GET_ITEM(function->func_closure, 0));
    // A host can give the function other code or the cell another value; then it is
    // called as what it has become.
    if (kwnames == nullptr && body != nullptr && is_body(body) && function->func_code == body_code(body) &&
        PyThreadState_Get()->cframe->use_tracing == 0) {
        Py_ssize_t given = PyVectorcall_NARGS(nargsf);
        Py_ssize_t count = body_parameters(body);
        if (given == count) {
            return run_body_frameless(body, args);
        }
        PyObject* defaults = function->func_defaults;
        Py_ssize_t first_default = count - (defaults != nullptr ? PyTuple_GET_SIZE(defaults) : 0);
        if (given < count && given >= first_default) {
            PyObject* bound[max_parameters];
            for (Py_ssize_t i = 0; i < count; ++i) {
                bound[i] = i < given ? args[i] : PyTuple_GET_ITEM(defaults, i - first_default);
            }
            return run_body_frameless(body, bound);
        }
    }
    return _PyFunction_Vectorcall(callable, args, nargsf, kwnames);
}
#endif

}  // namespace

ref FunctionMaker::code_for(const FunctionSpec& spec, PyObject* traced_name, PyObject* filename) {
    std::string parameters;
    for (const char* parameter : spec.parameters) {
        if (!parameters.empty()) {
            parameters += ", ";
        }
        parameters += parameter;
    }
    ref& compiled = compiled_[parameters];
    if (!compiled) {
        // def f(<parameters>): return body(<parameters>), inside a def that binds `body`.
        std::string source =
            "def outer(body):\n    def f(" + parameters + "): return body(" + parameters + ")\n    return f\n";
        ref module_code = owned(enter([&] { return Py_CompileString(source.c_str(), "<method>", Py_file_input); }));
        ref names = owned(PyDict_New());
        owned(enter([&] { return PyEval_EvalCode(module_code.ptr(), names.ptr(), names.ptr()); }));
        ref outer = borrowed(PyDict_GetItemString(names.ptr(), "outer"));
        compiled = getattr(call(outer, none()), text("__code__").ptr());
    }
    // Named and placed as the traceback entry names and places the method: the line
    // numbers of code are counted from its first line.
    ref changes = owned(PyDict_New());
    setitem(changes, text("co_name"), traced_name);
#if PY_VERSION_HEX >= 0x030B0000
    setitem(changes, text("co_qualname"), traced_name);
#endif
    setitem(changes, text("co_filename"), filename);
    setitem(changes, text("co_firstlineno"), owned(PyLong_FromLong(spec.line)));
    ref replace = getattr(compiled, text("replace").ptr());
    ref no_arguments = owned(PyTuple_New(0));
    return owned(enter([&] { return PyObject_Call(replace.ptr(), no_arguments.ptr(), changes.ptr()); }));
}

ref FunctionMaker::make(const FunctionSpec& spec, ref globals) {
    Py_ssize_t defaults = spec.defaults.is_none() ? 0 : PyTuple_GET_SIZE(spec.defaults.ptr());
    if (static_cast<Py_ssize_t>(spec.parameters.size()) > max_parameters ||
        defaults > static_cast<Py_ssize_t>(spec.parameters.size())) {
        throw std::logic_error("bad parameter list for " + std::string(spec.name));
    }
    std::string qualname = std::string(spec.class_name) + "." + std::string(spec.name);
    ref traced_name = text(std::string(spec.module) + "." + qualname);
    ref filename = text("<" + std::string(spec.file) + ">");
    ref code = code_for(spec, traced_name.ptr(), filename.ptr());
    ref body = make_body(body_type_, spec, code, traced_name, filename, globals);

    ref function = owned(PyFunction_NewWithQualName(code.ptr(), globals.ptr(), text(qualname).ptr()));
    check(PyObject_SetAttr(function.ptr(), text("__name__").ptr(), text(spec.name).ptr()));
    check(PyFunction_SetDefaults(function.ptr(), spec.defaults.ptr()));
    ref cell = owned(PyCell_New(body.ptr()));
    check(PyFunction_SetClosure(function.ptr(), owned(PyTuple_Pack(1, cell.ptr())).ptr()));
#if PY_VERSION_HEX < 0x030C0000
    reinterpret_cast<PyFunctionObject*>(function.ptr())->vectorcall = direct_call;
#endif
    return function;
}

}  // namespace gateways
