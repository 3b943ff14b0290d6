// Reading a str where it lies, in whichever of the interpreter's three widths it is stored.
#pragma once

#include <Python.h>

namespace gateways::sql {

// visit(data, length), data a pointer to characters of the text's own width.
template <class Visit>
decltype(auto) with_characters(PyObject* text, Visit&& visit) {
    Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            return visit(PyUnicode_1BYTE_DATA(text), length);
        case PyUnicode_2BYTE_KIND:
            return visit(PyUnicode_2BYTE_DATA(text), length);
        default:
            return visit(PyUnicode_4BYTE_DATA(text), length);
    }
}

// A lone surrogate cannot be encoded, so it cannot go into a statement or a message. No
// one-byte character is one.
template <class Char>
bool is_surrogate(Char c) {
    if constexpr (sizeof(Char) == 1) {
        return false;
    } else {
        return c >= 0xD800 && c <= 0xDFFF;
    }
}

}  // namespace gateways::sql
