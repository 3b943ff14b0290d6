// The function's code is a one-line def, compiled once per parameter list, then placed at
// the line of the method's row, in a file named after the row's source file between
// angle brackets: not a Python file, so coverage and linecache leave it alone. Every call
// runs in its frame, as the Python method it replaces does: the frame is the method's
// traceback entry and its place on the live stack (sys._getframe, inspect, logging,
// profilers), it counts against the recursion limit like any Python frame (per greenlet
// as the interpreter keeps it), and it holds the body and every argument, defaults
// included, until the call returns, whatever the host does to the function meanwhile.
#include "runtime/python_function.hpp"

#include <string>

#include "runtime/calls.hpp"
#include "runtime/method_body.hpp"
#include "runtime/objects.hpp"

namespace gateways {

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
        // Counted on 3.10 (benchmarks/frame_shapes.py), the closure is the cheapest way for
        // the code to reach the body but one: a constant called directly saves 25 of the
        // frame's 610 instructions, and draws the compiler's warning that a constant is not
        // callable, an error under -W error.
        std::string source =
            "def outer(body):\n    def f(" + parameters + "): return body(" + parameters + ")\n    return f\n";
        ref module_code = owned(enter([&] { return Py_CompileString(source.c_str(), "<method>", Py_file_input); }));
        ref names = owned(PyDict_New());
        owned(enter([&] { return PyEval_EvalCode(module_code.ptr(), names.ptr(), names.ptr()); }));
        ref outer = borrowed(PyDict_GetItemString(names.ptr(), "outer"));
        compiled = attribute(call(outer, none()), text("__code__").ptr());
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
    ref replace = attribute(compiled, text("replace").ptr());
    ref no_arguments = owned(PyTuple_New(0));
    return owned(enter([&] { return PyObject_Call(replace.ptr(), no_arguments.ptr(), changes.ptr()); }));
}

ref FunctionMaker::make(const FunctionSpec& spec, ref globals) {
    Py_ssize_t defaults = spec.defaults.is_none() ? 0 : PyTuple_GET_SIZE(spec.defaults.ptr());
    if (defaults > static_cast<Py_ssize_t>(spec.parameters.size())) {
        throw std::logic_error("bad parameter list for " + std::string(spec.name));
    }
    std::string qualname = std::string(spec.class_name) + "." + std::string(spec.name);
    ref traced_name = text(std::string(spec.module) + "." + qualname);
    ref filename = text("<" + std::string(spec.file) + ">");
    ref code = code_for(spec, traced_name.ptr(), filename.ptr());
    ref body = make_body(body_type_, spec, traced_name, globals);

    ref function = owned(PyFunction_NewWithQualName(code.ptr(), globals.ptr(), text(qualname).ptr()));
    check(PyObject_SetAttr(function.ptr(), text("__name__").ptr(), text(spec.name).ptr()));
    check(PyFunction_SetDefaults(function.ptr(), spec.defaults.ptr()));
    ref cell = owned(PyCell_New(body.ptr()));
    check(PyFunction_SetClosure(function.ptr(), owned(PyTuple_Pack(1, cell.ptr())).ptr()));
    return function;
}

}  // namespace gateways
