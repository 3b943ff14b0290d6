/*
 * Declares the MethodSpec of each of the four step methods, for use across translation units.
 */
#pragma once

#include "module/method.hpp"

namespace gateways::steps {

extern const MethodSpec next_app_step_id;
extern const MethodSpec get_no_cvv_required;
// Both MID-number lookups return None when no row matches.
extern const MethodSpec get_mid_numbers_by_mid_id;
extern const MethodSpec get_mid_numbers_by_gateway_id;

}  // namespace gateways::steps
