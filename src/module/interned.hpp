// The strs the module's building looks up by (the constructors, the object's own table),
// interned when the module's state is made. Each class group and the pandas routes keep
// their own (State::kept).
#pragma once

#include "runtime/objects.hpp"

namespace gateways {

struct Interned {
    // the constructors
    ref ClientStructure = intern("ClientStructure"), Db = intern("Db"), init = intern("__init__");
    ref set_constraint = intern("set_constraint"), processing = intern("processing");
    ref gateway_settings = intern("gateway_settings"), gateways = intern("gateways"), steps = intern("steps");
    ref cap = intern("cap"), cap_cc_type = intern("cap_cc_type"), trailing_cap = intern("trailing_cap");
    ref gateway_settings_pk = intern("gateway_settings_pk"), gatewaynames_pk = intern("gatewaynames_pk");
    ref steps_pk = intern("steps_pk"), cap_pk = intern("cap_pk"), cap_cc_type_pk = intern("cap_cc_type_pk");
    ref trailing_cap_pk = intern("trailing_cap_pk");
    ref gateway_id = intern("gateway_id"), crm_id = intern("crm_id"), id = intern("id"), mid_id = intern("mid_id");
    ref step = intern("step"), processor = intern("processor"), cc_type = intern("cc_type");
    ref steps_key = intern("app_step_id, crm_id");  // the steps table's key, one text naming both columns
    // the object's own table
    ref schema = intern("schema"), table = intern("table");
};

}  // namespace gateways
