/*
 * Numbers each Kept part type and walks the parts for the garbage collector.
 */
#include "module/state.hpp"

namespace gateways {

std::size_t State::new_slot() {
    static std::size_t slots = 0;
    return slots++;
}

int State::visit(visitproc visit, void* arg) {
    Py_VISIT(body_type);
    for (const std::unique_ptr<Kept>& part : kept_) {
        // Slots of parts not yet made stay empty after resizing.
        if (part) {
            if (int status = part->visit(visit, arg)) {
                return status;
            }
        }
    }
    return 0;
}

void State::clear() {
    Py_CLEAR(body_type);
    for (const std::unique_ptr<Kept>& part : kept_) {
        if (part) {
            part->clear();
        }
    }
}

}  // namespace gateways
