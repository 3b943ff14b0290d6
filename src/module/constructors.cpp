// The six constructors: the base constructor, called through the module-level base name
// as a plain function, binds the object to its table; then the object declares the
// table's key constraint, with a new column list every time.
#include "generated/constructors.hpp"

namespace gateways::constructors {
namespace {

// ClientStructure.__init__(self, db, table, account_id)
ref init_client_table(const Invocation& invocation, py::handle self, py::handle db, py::handle account_id,
                      py::handle table, py::handle constraint, std::initializer_list<py::handle> columns) {
    const Interned& s = invocation.state.interned;
    call(attribute(invocation.global(s.ClientStructure), s.init), self, db, table, account_id);
    call_method(self, s.set_constraint, constraint, new_list(columns));
    return none();
}

// Db.__init__(self, db, "processing", table)
ref init_processing_table(const Invocation& invocation, py::handle self, py::handle db, py::handle table,
                          py::handle constraint, std::initializer_list<py::handle> columns) {
    const Interned& s = invocation.state.interned;
    call(attribute(invocation.global(s.Db), s.init), self, db, s.processing, table);
    call_method(self, s.set_constraint, constraint, new_list(columns));
    return none();
}

}  // namespace

ref init_gateway_settings(const Invocation& invocation, py::handle self, py::handle db, py::handle account_id) {
    const Interned& s = invocation.state.interned;
    return init_client_table(invocation, self, db, account_id, s.gateway_settings, s.gateway_settings_pk,
                             {s.gateway_id, s.crm_id});
}

ref init_gateway_names(const Invocation& invocation, py::handle self, py::handle db, py::handle account_id) {
    const Interned& s = invocation.state.interned;
    return init_client_table(invocation, self, db, account_id, s.gateways, s.gatewaynames_pk, {s.id, s.crm_id});
}

ref init_gateway_steps(const Invocation& invocation, py::handle self, py::handle db, py::handle account_id) {
    // One text naming both columns, as the steps table declares its key.
    const Interned& s = invocation.state.interned;
    return init_client_table(invocation, self, db, account_id, s.steps, s.steps_pk, {s.steps_key});
}

ref init_cap_report(const Invocation& invocation, py::handle self, py::handle db) {
    const Interned& s = invocation.state.interned;
    return init_processing_table(invocation, self, db, s.cap, s.cap_pk, {s.mid_id, s.step, s.processor});
}

ref init_cc_type_cap_report(const Invocation& invocation, py::handle self, py::handle db) {
    const Interned& s = invocation.state.interned;
    return init_processing_table(invocation, self, db, s.cap_cc_type, s.cap_cc_type_pk,
                                 {s.mid_id, s.step, s.processor, s.cc_type});
}

ref init_trailing_cap_report(const Invocation& invocation, py::handle self, py::handle db) {
    const Interned& s = invocation.state.interned;
    return init_processing_table(invocation, self, db, s.trailing_cap, s.trailing_cap_pk,
                                 {s.mid_id, s.step, s.processor});
}

}  // namespace gateways::constructors
