/*
 * Builds a statement's str in one allocation. A first pass adds up the length and finds the widest
 * character among the value texts. Then the fixed pieces and value texts are copied in turn: as
 * raw bytes when every character fits one byte, otherwise through the interpreter's character copy
 * and writes.
 */
#include "sql/statement.hpp"

#include <algorithm>
#include <cstring>

namespace gateways::sql {
namespace {

// Copies a piece at `at`; the statement is one byte a character. Most pieces are a few
// bytes: up to 16 are copied in two overlapping moves of fixed size, without a call.
Py_UCS1* copy_narrow(Py_UCS1* at, std::string_view piece) {
    const char* from = piece.data();
    std::size_t n = piece.size();
    // For n = 11 the moves cover bytes 0–7 and 3–10; the overlap writes bytes 3–7 twice with the
    // same values.
    if (n >= 8 && n <= 16) {
        std::memcpy(at, from, 8);
        std::memcpy(at + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(at, from, 4);
        std::memcpy(at + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        // Pieces under 4 bytes, an empty one included, go byte by byte, so no fixed-size move
        // reads past the piece.
        for (std::size_t i = 0; i < n; ++i) {
            at[i] = static_cast<Py_UCS1>(from[i]);
        }
    } else {
        std::memcpy(at, from, n);
    }
    return at + n;
}

// Copies a piece at `at` into a statement of wider characters.
Py_ssize_t copy_wide(PyObject* out, Py_ssize_t at, const Text& piece) {
    // A str is copied whole by the interpreter, which converts between widths; text without a str
    // is written one byte a character.
    if (PyObject* value = piece.value()) {
        Py_ssize_t n = PyUnicode_GET_LENGTH(value);
        if (PyUnicode_CopyCharacters(out, at, value, 0, n) < 0) {
            throw PythonError{};
        }
        return at + n;
    }
    int kind = PyUnicode_KIND(out);
    void* data = PyUnicode_DATA(out);
    for (char c : piece.fixed()) {
        PyUnicode_WRITE(kind, data, at++, static_cast<Py_UCS4>(static_cast<unsigned char>(c)));
    }
    return at;
}

}  // namespace

ref fill(const std::string_view* fixed, const std::uint8_t* field, std::size_t slots, const Text* values,
         std::size_t fixed_length) {
    // Each slot's text read once: its bytes where they are one a character.
    std::string_view narrow[most_slots];
    Py_ssize_t length = static_cast<Py_ssize_t>(fixed_length);
    // Starting at the ASCII maximum keeps the result one byte wide unless some value's text holds
    // a wider character.
    Py_UCS4 widest = 0x7f;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const Text& value = values[field[slot]];
        PyObject* text = value.value();
        if (text == nullptr) {
            narrow[slot] = value.fixed();
        } else if (PyUnicode_IS_COMPACT_ASCII(text)) {
            narrow[slot] = {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(text)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
        } else {
            widest = std::max(widest, PyUnicode_MAX_CHAR_VALUE(text));
            // A Latin-1 text is still one byte a character and can be copied as bytes; a wider
            // text leaves its narrow entry empty, and the wide pass reads the value itself.
            if (PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND) {
                narrow[slot] = {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(text)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
            }
        }
        length += static_cast<Py_ssize_t>(text == nullptr ? value.fixed().size() : PyUnicode_GET_LENGTH(text));
    }
    ref statement = owned(PyUnicode_New(length, widest));
    PyObject* out = statement.ptr();
    // At most 0xff means every value text was one byte wide, so narrow holds each one.
    if (widest <= 0xff) {
        Py_UCS1* at = PyUnicode_1BYTE_DATA(out);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            at = copy_narrow(at, fixed[slot]);
            at = copy_narrow(at, narrow[slot]);
        }
        copy_narrow(at, fixed[slots]);
        return statement;
    }
    Py_ssize_t at = 0;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        at = copy_wide(out, at, Text(fixed[slot]));
        at = copy_wide(out, at, values[field[slot]]);
    }
    copy_wide(out, at, Text(fixed[slots]));
    return statement;
}

}  // namespace gateways::sql
