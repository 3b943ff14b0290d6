#include "sql/refusal.hpp"

#include <algorithm>

#include "sql/characters.hpp"

namespace gateways::sql {
namespace {

constexpr Py_ssize_t longest_shown = 80;  // characters; a longer repr is cut to 77 and "..."

bool has_surrogate(PyObject* text) {
    return with_characters(text, [](const auto* data, Py_ssize_t length) {
        return std::any_of(data, data + length, [](auto c) { return is_surrogate(c); });
    });
}

// The value's repr as it can be shown in a message. Only an exception that is not an
// Exception (KeyboardInterrupt, SystemExit) raised by the repr passes through instead.
ref shown(py::handle value) {
    PyObject* repr = enter([&] { return PyObject_Repr(value.ptr()); });
    if (repr == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) {
            throw PythonError{};
        }
        clear_error();
        return owned(PyUnicode_FromFormat("<%s object at %p>", Py_TYPE(value.ptr())->tp_name, value.ptr()));
    }
    ref text = owned(repr);
#if PY_VERSION_HEX < 0x030C0000
    check(PyUnicode_READY(text.ptr()));
#endif
    if (has_surrogate(text.ptr())) {
        // ascii(): the repr with what is not ASCII escaped.
        ref ascii = owned(enter([&] { return PyUnicode_AsEncodedString(text.ptr(), "ascii", "backslashreplace"); }));
        text = owned(PyUnicode_DecodeASCII(PyBytes_AS_STRING(ascii.ptr()), PyBytes_GET_SIZE(ascii.ptr()), nullptr));
    }
    if (PyUnicode_GET_LENGTH(text.ptr()) > longest_shown) {
        ref head = owned(PyUnicode_Substring(text.ptr(), 0, longest_shown - 3));
        text = owned(PyUnicode_FromFormat("%U...", head.ptr()));
    }
    return text;
}

}  // namespace

void refuse(py::handle value, const char* argument, const char* rule) {
    ref what = shown(value);
    ref message = owned(PyUnicode_FromFormat("%s cannot go into SQL text: %s, not %U", argument, rule, what.ptr()));
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw PythonError{};
}

}  // namespace gateways::sql
