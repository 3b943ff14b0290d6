/*
 * Runs the module's initialisation imports with the meaning of Python's import statement.
 * import_statement calls the builtins' __import__ with the module's globals, no locals, level 0
 * and a fromlist tuple, or None when the list is empty. import_from resolves each from-imported
 * name as the interpreter does: the module's attribute first, then an already loaded submodule,
 * else ImportError. Each result is bound into the module's globals dict under its alias, which is
 * where methods later find pd, dt, ClientStructure, Db and mod_conf.
 */
#include "module/imports.hpp"

#include <initializer_list>

namespace gateways {
namespace {

// __import__(name, globals, None, fromlist, 0) through the builtins' __import__, as the
// import statement calls it.
ref import_statement(PyObject* globals, const char* name, std::initializer_list<const char*> fromlist) {
    // PyDict_GetItemString returns a borrowed reference and sets no error for a missing key, so
    // the ImportError here is raised by hand.
    PyObject* import = PyDict_GetItemString(PyEval_GetBuiltins(), "__import__");
    if (import == nullptr) {
        PyErr_SetString(PyExc_ImportError, "__import__ not found");
        throw PythonError{};
    }
    ref from = none();
    // An empty fromlist stays None, so __import__ returns the top-level package; with names listed
    // it returns the named module itself, for example models.db rather than models.
    if (fromlist.size() != 0) {
        from = owned(PyTuple_New(static_cast<Py_ssize_t>(fromlist.size())));
        Py_ssize_t i = 0;
        for (const char* entry : fromlist) {
            PyTuple_SET_ITEM(from.ptr(), i++, text(entry).release());
        }
    }
    ref level = owned(PyLong_FromLong(0));
    return call(borrowed(import), text(name), borrowed(globals), none(), from, level);
}

// One name of a from-import: the module's attribute, else an already imported submodule
// of that name, else ImportError.
ref import_from(py::handle module, const char* name) {
    ref attribute = text(name);
    PyObject* value = enter([&] { return PyObject_GetAttr(module.ptr(), attribute.ptr()); });
    if (value != nullptr) {
        return owned(value);
    }
    // Only an AttributeError leads on to the submodule fallback; any other error from the lookup
    // passes on unchanged.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
        throw PythonError{};
    }
    clear_error();
    ref name_attribute = text("__name__");
    PyObject* package = enter([&] { return PyObject_GetAttr(module.ptr(), name_attribute.ptr()); });
    // A module without a __name__ is named None in the ImportError and skips the submodule lookup.
    if (package == nullptr) {
        clear_error();
        package = Py_NewRef(Py_None);
    }
    ref package_name = owned(package);
    if (PyUnicode_Check(package)) {
        ref full_name = owned(PyUnicode_FromFormat("%U.%U", package, attribute.ptr()));
        PyObject* submodule = enter([&] { return PyImport_GetModule(full_name.ptr()); });
        if (submodule != nullptr) {
            return owned(submodule);
        }
        // PyImport_GetModule returns null without setting an error when the name is not in
        // sys.modules, so only an error that was actually set is raised here.
        if (PyErr_Occurred()) {
            throw PythonError{};
        }
    }
    ref message = owned(PyUnicode_FromFormat("cannot import name %U", attribute.ptr()));
    PyErr_SetImportError(message.ptr(), package_name.ptr(), nullptr);
    throw PythonError{};
}

void bind(PyObject* globals, const char* name, py::handle value) {
    ref key = text(name);
    check(enter([&] { return PyDict_SetItem(globals, key.ptr(), value.ptr()); }));
}

}  // namespace

void bind_builtins(PyObject* globals) {
    bind(globals, "__builtins__", borrowed(PyEval_GetBuiltins()));
}

void import_runtime_modules(PyObject* globals) {
    bind(globals, "pd", import_statement(globals, "pandas", {}));
    bind(globals, "dt", import_statement(globals, "datetime", {}));
}

void import_host_modules(PyObject* globals) {
    ref db = import_statement(globals, "models.db", {"ClientStructure", "Db"});
    bind(globals, "ClientStructure", import_from(db, "ClientStructure"));
    bind(globals, "Db", import_from(db, "Db"));
    ref models = import_statement(globals, "models", {"config"});
    bind(globals, "mod_conf", import_from(models, "config"));
}

}  // namespace gateways
