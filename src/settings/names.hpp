// The names only the settings methods use, for the module's state (module/state.hpp):
// NAME is a name interned from its own text, TEXT(member, text) an interned text,
// KEYWORDS(member, names...) a tuple of keyword names.
#pragma once

// clang-format off
#define GATEWAYS_SETTINGS_NAMES(NAME, TEXT, KEYWORDS)                                    \
    NAME(dt) NAME(mod_conf) NAME(explode) NAME(merge) NAME(loc) NAME(drop)               \
    NAME(set_index) NAME(datetime) NAME(now) NAME(replace) NAME(date) NAME(timedelta)    \
    NAME(timeOffset) NAME(cap_report) NAME(get_first_dom) NAME(get_get_tomorrow)         \
    NAME(today_cap_report) NAME(mtd_cap_report) NAME(monthly_cap) NAME(processed)        \
    NAME(available) NAME(cascade_cap) NAME(cascade_processed) NAME(cascade_to)           \
    NAME(days) NAME(days_index) NAME(min_hour) NAME(max_hour) NAME(left)                 \
    KEYWORDS(kw_day, "day")                                                              \
    KEYWORDS(kw_days, "days")                                                            \
    KEYWORDS(kw_hours, "hours")                                                          \
    KEYWORDS(kw_axis, "axis")                                                            \
    KEYWORDS(kw_orderBy, "orderBy")                                                      \
    KEYWORDS(kw_on_how, "on", "how")
// clang-format on
