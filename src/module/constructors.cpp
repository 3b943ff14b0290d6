// The six constructors: the base constructor, called through the module-level base name
// as a plain function, binds the object to its table; then the object declares the
// table's key constraint, with a new column list every time.
#include "module/constructors.hpp"

namespace gateways::constructors {
namespace {

// ClientStructure.__init__(self, db, table, account_id)
ref init_client_table(const Invocation& invocation, PyObject* table, PyObject* constraint,
                      std::initializer_list<PyObject*> columns) {
    const State& s = invocation.state;
    py::handle self = invocation.arg(0), db = invocation.arg(1), account_id = invocation.arg(2);
    call(getattr(invocation.global(s.ClientStructure), s.init), self, db, table, account_id);
    call_method(self, s.set_constraint, constraint, new_list(columns));
    return none();
}

// Db.__init__(self, db, "processing", table)
ref init_processing_table(const Invocation& invocation, PyObject* table, PyObject* constraint,
                          std::initializer_list<PyObject*> columns) {
    const State& s = invocation.state;
    py::handle self = invocation.arg(0), db = invocation.arg(1);
    call(getattr(invocation.global(s.Db), s.init), self, db, s.processing, table);
    call_method(self, s.set_constraint, constraint, new_list(columns));
    return none();
}

ref init_gateway_settings_(const Invocation& invocation) {
    const State& s = invocation.state;
    return init_client_table(invocation, s.gateway_settings, s.gateway_settings_pk, {s.gateway_id, s.crm_id});
}

ref init_gateway_names_(const Invocation& invocation) {
    const State& s = invocation.state;
    return init_client_table(invocation, s.gateways, s.gatewaynames_pk, {s.id, s.crm_id});
}

ref init_gateway_steps_(const Invocation& invocation) {
    // One text naming both columns, as the steps table declares its key.
    const State& s = invocation.state;
    return init_client_table(invocation, s.steps, s.steps_pk, {s.steps_key});
}

ref init_cap_report_(const Invocation& invocation) {
    const State& s = invocation.state;
    return init_processing_table(invocation, s.cap, s.cap_pk, {s.mid_id, s.step, s.processor});
}

ref init_cc_type_cap_report_(const Invocation& invocation) {
    const State& s = invocation.state;
    return init_processing_table(invocation, s.cap_cc_type, s.cap_cc_type_pk,
                                 {s.mid_id, s.step, s.processor, s.cc_type});
}

ref init_trailing_cap_report_(const Invocation& invocation) {
    const State& s = invocation.state;
    return init_processing_table(invocation, s.trailing_cap, s.trailing_cap_pk, {s.mid_id, s.step, s.processor});
}

}  // namespace

const MethodSpec init_gateway_settings{.name = "__init__",
                                       .parameters = {"self", "db", "account_id"},
                                       .defaults = {Default::AccountId},
                                       .implementation = init_gateway_settings_};
const MethodSpec init_gateway_names{.name = "__init__",
                                    .parameters = {"self", "db", "account_id"},
                                    .defaults = {Default::AccountId},
                                    .implementation = init_gateway_names_};
const MethodSpec init_gateway_steps{.name = "__init__",
                                    .parameters = {"self", "db", "account_id"},
                                    .defaults = {Default::AccountId},
                                    .implementation = init_gateway_steps_};
const MethodSpec init_cap_report{.name = "__init__", .parameters = {"self", "db"}, .implementation = init_cap_report_};
const MethodSpec init_cc_type_cap_report{
    .name = "__init__", .parameters = {"self", "db"}, .implementation = init_cc_type_cap_report_};
const MethodSpec init_trailing_cap_report{
    .name = "__init__", .parameters = {"self", "db"}, .implementation = init_trailing_cap_report_};

}  // namespace gateways::constructors
