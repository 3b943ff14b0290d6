/*
 * Declares the six constructors' method rows; each binds a new object to its table, then declares
 * the table's key.
 */
#pragma once

#include "module/method.hpp"

namespace gateways::constructors {

extern const MethodSpec init_gateway_settings;
extern const MethodSpec init_gateway_names;
extern const MethodSpec init_gateway_steps;
extern const MethodSpec init_cap_report;
extern const MethodSpec init_cc_type_cap_report;
extern const MethodSpec init_trailing_cap_report;

}  // namespace gateways::constructors
