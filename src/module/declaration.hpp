// The rows of the method table, as the build makes them from src/methods.txt
// (tools/method_table.py): each class with its base's module-level name and its methods
// in namespace order, each method with its parameters, their defaults and the line of
// its row, where its traceback entry points.
#pragma once

#include <array>
#include <span>

#include "runtime/python_function.hpp"

namespace gateways {

// The file of the rows, as the traceback entries name it.
constexpr const char* declaration_file = "src/methods.txt";

// A parameter's default, made into a Python object when its class is created.
struct DefaultValue {
    enum class Kind { False, text } kind;
    const char* text;

    static constexpr DefaultValue False() { return {Kind::False, nullptr}; }
    static constexpr DefaultValue Text(const char* value) { return {Kind::text, value}; }
};

struct MethodRow {
    const char* name;
    bool is_static;
    Runner run;                               // the body, its arguments checked first
    std::span<const char* const> parameters;  // in order, self included for instance methods
    std::span<const DefaultValue> defaults;   // of the last parameters, as in a def statement
    const int* line;                          // of the row in src/methods.txt
};

struct ClassRow {
    const char* name;
    const char* base;  // the module-level name of its base
    std::span<const MethodRow> methods;
};

// The classes, in the order they are created.
std::span<const ClassRow* const> class_rows();

}  // namespace gateways
