// Module-level names are read from the module namespace at each use.
#include "module/method.hpp"

namespace gateways {

ref Invocation::global(py::handle name) const {
    return module_global(globals_, name);
}

std::vector<const char*> MethodSpec::parameter_names() const {
    std::vector<const char*> names;
    for (const Parameter& parameter : parameters) {
        names.push_back(parameter.name);
    }
    return names;
}

std::vector<Default> MethodSpec::defaults() const {
    std::vector<Default> values;
    for (const Parameter& parameter : parameters) {
        if (parameter.value != Default::none) {
            values.push_back(parameter.value);
        }
    }
    return values;
}

}  // namespace gateways
