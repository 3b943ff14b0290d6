// The module's methods, declared once: the six classes in creation order, each with its
// base's module-level name and its methods in namespace order; each method with its
// parameters (what each becomes in SQL text, its default) and what its statements do.
// Every body is declared here with its number of parameters and defined in its class
// group's folder; the functions, the stubs' check and the tests' lists follow from here.
#pragma once

#include "module/method.hpp"

namespace gateways {

namespace constructors {
extern const Body<3> init_gateway_settings, init_gateway_names, init_gateway_steps;
extern const Body<2> init_cap_report, init_cc_type_cap_report, init_trailing_cap_report;
}  // namespace constructors

namespace settings {
extern const Body<1> get_exploded;
extern const Body<3> disable;
extern const Body<0> get_first_dom, get_get_tomorrow;
extern const Body<3> cap_report;
extern const Body<2> mtd_cap_report, today_cap_report, mtd_cascade_report, cap_limits;
}  // namespace settings

namespace names {
extern const Body<2> gateway_corp_list, update_lists;
}  // namespace names

namespace steps {
extern const Body<1> next_app_step_id;
extern const Body<3> get_no_cvv_required, get_mid_numbers_by_mid_id, get_mid_numbers_by_gateway_id;
}  // namespace steps

namespace caps {
extern const Body<1> get_alert_level, get_trailing_alert_level;
extern const Body<5> increment_transaction_counts;
extern const Body<2> get_gateway_cap_model;
}  // namespace caps

struct ClassSpec {
    const char* name;
    const char* base;
    std::vector<MethodSpec> methods;
};

// Made at the module's first execution; the functions keep pointing into it.
inline const std::vector<ClassSpec>& method_table() {
    // clang-format off
    constexpr Parameter self{"self"}, db{"db"}, account_id{"account_id", Sql::name, Default::AccountId};
    constexpr Parameter crm_id{"crm_id", Sql::quoted};
    constexpr auto none = Access::none, reads = Access::reads, writes = Access::writes;
    static const std::vector<ClassSpec> table = {
        {"GatewaySettings", "ClientStructure", {
            method("__init__", constructors::init_gateway_settings, none, {self, db, account_id}),
            method("get_exploded", settings::get_exploded, reads, {self}),
            method("disable", settings::disable, writes, {self, crm_id, {"gateway_id", Sql::number_list}}),
            static_method("get_first_dom", settings::get_first_dom, none),
            static_method("get_get_tomorrow", settings::get_get_tomorrow, none),
            method("cap_report", settings::cap_report, reads,
                   {self, crm_id, {"s_date", Sql::quoted, Default::False}}),
            method("mtd_cap_report", settings::mtd_cap_report, reads, {self, crm_id}),
            method("today_cap_report", settings::today_cap_report, reads, {self, crm_id}),
            method("mtd_cascade_report", settings::mtd_cascade_report, reads, {self, crm_id}),
            method("cap_limits", settings::cap_limits, reads, {self, crm_id}),
        }},
        {"GatewayNames", "ClientStructure", {
            method("__init__", constructors::init_gateway_names, none, {self, db, account_id}),
            method("gateway_corp_list", names::gateway_corp_list, reads,
                   {self, {"crm_id", Sql::number, Default::False}}),
            method("update_lists", names::update_lists, reads, {self, crm_id}),
        }},
        {"GatewaySteps", "ClientStructure", {
            method("__init__", constructors::init_gateway_steps, none, {self, db, account_id}),
            method("next_app_step_id", steps::next_app_step_id, reads, {self}),
            method("get_no_cvv_required", steps::get_no_cvv_required, reads,
                   {self, crm_id, {"columns", Sql::columns, Default::False}}),
            method("get_mid_numbers_by_mid_id", steps::get_mid_numbers_by_mid_id, reads,
                   {self, {"mid_id", Sql::integer}, {"step", Sql::integer}}),
            method("get_mid_numbers_by_gateway_id", steps::get_mid_numbers_by_gateway_id, reads,
                   {self, {"gateway_id", Sql::number}, crm_id}),
        }},
        {"CapReport", "Db", {
            method("__init__", constructors::init_cap_report, none, {self, db}),
            method("get_alert_level", caps::get_alert_level, reads, {self}),
            method("increment_transaction_counts", caps::increment_transaction_counts, writes,
                   {self, {"mid_id", Sql::integer}, {"processor"}, {"step", Sql::integer},
                    {"is_lp", Sql::none, Default::False}}),
            method("get_gateway_cap_model", caps::get_gateway_cap_model, reads, {self, crm_id}),
        }},
        {"CCTypeCapReport", "Db", {
            method("__init__", constructors::init_cc_type_cap_report, none, {self, db}),
            method("get_alert_level", caps::get_alert_level, reads, {self}),
            method("get_gateway_cap_model", caps::get_gateway_cap_model, reads, {self, crm_id}),
        }},
        {"TrailingCapReport", "Db", {
            method("__init__", constructors::init_trailing_cap_report, none, {self, db}),
            method("get_alert_level", caps::get_trailing_alert_level, reads, {self}),
            method("get_gateway_cap_model", caps::get_gateway_cap_model, reads, {self, crm_id}),
        }},
    };
    // clang-format on
    return table;
}

}  // namespace gateways
