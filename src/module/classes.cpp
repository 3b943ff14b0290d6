/*
 * Creates each class from the method table as a class statement would. It looks up the base by its
 * module-level name, takes the base's type as the metaclass, and gets a namespace from that
 * metaclass's __prepare__ where it has one. It fills the namespace with __module__, __qualname__
 * and one function per method row. It then calls the metaclass and binds the result in the module.
 * Each row's defaults become a tuple of Python objects, and static rows are wrapped as
 * staticmethod objects.
 */
#include "module/classes.hpp"

#include "runtime/calls.hpp"
#include "runtime/python_function.hpp"

namespace gateways {
namespace {

ref default_object(const DefaultValue& value) {
    switch (value.kind) {
        case DefaultValue::Kind::False:
            return borrowed(Py_False);
        case DefaultValue::Kind::text:
            return text(value.text);
    }
    // Kind has only these two enumerators, so this throw is reached only for a value outside them.
    throw std::logic_error("unknown default");
}

ref defaults_of(const MethodRow& method) {
    // A row without defaults gives None, which is what a Python function's __defaults__ holds when
    // it has none.
    if (method.defaults.empty()) {
        return none();
    }
    ref values = owned(PyTuple_New(static_cast<Py_ssize_t>(method.defaults.size())));
    for (std::size_t i = 0; i < method.defaults.size(); ++i) {
        // PyTuple_SET_ITEM steals the reference, so the object is released from its ref straight
        // into the new tuple.
        PyTuple_SET_ITEM(values.ptr(), i, default_object(method.defaults[i]).release());
    }
    return values;
}

void set_entry(py::handle mapping, const char* key, py::handle value) {
    setitem(mapping, text(key), value);
}

}  // namespace

void create_class(PyObject* module, const ClassRow& spec, State& state, FunctionMaker& functions) {
    ref globals = borrowed(PyModule_GetDict(module));
    // The base as bound in the module at this moment.
    ref base = module_global(globals.ptr(), text(spec.base).ptr());
    // Taking the base's own type as the metaclass means a base with a custom metaclass has its
    // subclasses made by that same metaclass.
    ref metaclass = borrowed(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr())));
    ref bases = owned(PyTuple_Pack(1, base.ptr()));
    ref name = text(spec.name);

    ref prepare_name = text("__prepare__");
    int has_prepare = enter([&] { return PyObject_HasAttr(metaclass.ptr(), prepare_name.ptr()); });
    ref namespace_ = has_prepare != 0 ? call_method(metaclass, prepare_name.ptr(), name, bases) : owned(PyDict_New());
    set_entry(namespace_, "__module__", text("gateways"));
    set_entry(namespace_, "__qualname__", name);
    for (const MethodRow& method : spec.methods) {
        FunctionSpec function_spec{.module = "gateways",
                                   .class_name = spec.name,
                                   .name = method.name,
                                   .parameters = method.parameters,
                                   .defaults = defaults_of(method),
                                   .file = declaration_file,
                                   .line = *method.line,
                                   .run = method.run,
                                   .context = &state};
        ref function = functions.make(function_spec, globals);
        if (method.is_static) {
            function = owned(PyStaticMethod_New(function.ptr()));
        }
        set_entry(namespace_, method.name, function);
    }

    ref created = call(metaclass, name, bases, namespace_);
    check(enter([&] { return PyObject_SetAttr(module, name.ptr(), created.ptr()); }));
}

}  // namespace gateways
