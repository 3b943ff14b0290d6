// What a method's body is given and works with: the invocation, its arguments as their
// kinds make them (sql/arguments.hpp), calls and object operations. The bodies'
// declarations (generated/<group>.hpp, made from src/methods.txt) include this.
#pragma once

#include "module/invocation.hpp"
#include "runtime/calls.hpp"
#include "runtime/objects.hpp"
#include "sql/arguments.hpp"
