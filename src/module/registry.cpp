/*
 * Builds the class table once, on the first call, and hands back the same vector on every later
 * call. Each entry pairs a class with its base's module-level name and with pointers to its method
 * specifications, constructor first. CCTypeCapReport and TrailingCapReport reuse CapReport's
 * get_gateway_cap_model. TrailingCapReport puts caps::get_trailing_alert_level where the others
 * have caps::get_alert_level.
 */
#include "module/registry.hpp"

#include "caps/methods.hpp"
#include "gateway_names/methods.hpp"
#include "module/constructors.hpp"
#include "settings/methods.hpp"
#include "steps/methods.hpp"

namespace gateways {

const std::vector<ClassSpec>& class_registry() {
    // A function-local static: C++ builds it once, even when first called from several threads.
    static const std::vector<ClassSpec> registry = {
        {"GatewaySettings",
         "ClientStructure",
         {&constructors::init_gateway_settings, &settings::get_exploded, &settings::disable, &settings::get_first_dom,
          &settings::get_get_tomorrow, &settings::cap_report, &settings::mtd_cap_report, &settings::today_cap_report,
          &settings::mtd_cascade_report, &settings::cap_limits}},
        {"GatewayNames",
         "ClientStructure",
         {&constructors::init_gateway_names, &gateway_names::gateway_corp_list, &gateway_names::update_lists}},
        {"GatewaySteps",
         "ClientStructure",
         {&constructors::init_gateway_steps, &steps::next_app_step_id, &steps::get_no_cvv_required,
          &steps::get_mid_numbers_by_mid_id, &steps::get_mid_numbers_by_gateway_id}},
        {"CapReport",
         "Db",
         {&constructors::init_cap_report, &caps::get_alert_level, &caps::increment_transaction_counts,
          &caps::get_gateway_cap_model}},
        {"CCTypeCapReport",
         "Db",
         {&constructors::init_cc_type_cap_report, &caps::get_alert_level, &caps::get_gateway_cap_model}},
        {"TrailingCapReport",
         "Db",
         {&constructors::init_trailing_cap_report, &caps::get_trailing_alert_level, &caps::get_gateway_cap_model}},
    };
    return registry;
}

}  // namespace gateways
