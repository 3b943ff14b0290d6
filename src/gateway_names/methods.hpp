/*
 * Declares the two method rows of the gateway names group.
 */
#pragma once

#include "module/method.hpp"

namespace gateways::gateway_names {

extern const MethodSpec gateway_corp_list;
extern const MethodSpec update_lists;

}  // namespace gateways::gateway_names
