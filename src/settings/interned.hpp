// The strs the settings methods look up by, kept in the module's state (State::kept).
#pragma once

#include "module/invocation.hpp"

namespace gateways::settings {

struct Interned : Kept {
    // the host's objects
    ref pd = intern("pd"), dt = intern("dt"), mod_conf = intern("mod_conf"), engine = intern("engine");
    ref execute = intern("execute");
    ref get = intern("get"), explode = intern("explode"), read_sql = intern("read_sql"), orderBy = intern("orderBy");
    ref timeOffset = intern("timeOffset");
    // datetime
    ref datetime = intern("datetime"), timedelta = intern("timedelta"), now = intern("now");
    ref replace = intern("replace"), date = intern("date"), day = intern("day"), days = intern("days");
    ref hours = intern("hours");
    // the methods the settings methods call on their object
    ref cap_report = intern("cap_report"), mtd_cap_report = intern("mtd_cap_report");
    ref today_cap_report = intern("today_cap_report"), get_first_dom = intern("get_first_dom");
    ref get_get_tomorrow = intern("get_get_tomorrow");
    // pandas
    ref merge = intern("merge"), rename = intern("rename"), loc = intern("loc"), isna = intern("isna");
    ref drop = intern("drop"), set_index = intern("set_index"), on = intern("on"), how = intern("how");
    ref axis = intern("axis"), left = intern("left");
    // columns
    ref crm_id = intern("crm_id"), gateway_id = intern("gateway_id"), monthly_cap = intern("monthly_cap");
    ref processed = intern("processed"), available = intern("available"), cascade_cap = intern("cascade_cap");
    ref cascade_processed = intern("cascade_processed"), cascade_to = intern("cascade_to");
    ref days_index = intern("days_index"), min_hour = intern("min_hour"), max_hour = intern("max_hour");
    // values
    ref empty = intern(""), zero = owned(PyLong_FromLong(0)), one = owned(PyLong_FromLong(1));
    ref default_cap = owned(PyFloat_FromDouble(20000.0));  // the cap of a gateway that has none
};

inline const Interned& interned(const Invocation& invocation) {
    return invocation.state.kept<Interned>();
}

}  // namespace gateways::settings
