#pragma once

#include "settings/interned.hpp"

namespace gateways::settings {

// df.loc[df.<column>.isna(), '<column>'] = value
inline void fill_missing(const Interned& n, py::handle df, py::handle column, py::handle value) {
    ref missing = call_method(attribute(df, column), n.isna);
    setitem(attribute(df, n.loc), pair(missing, column), value);
}

// df['available'] = df.<cap> - df.<used>, an absent cap taken as the default cap and an
// absent use as none.
inline void set_available(const Interned& n, py::handle df, py::handle cap, py::handle used) {
    fill_missing(n, df, cap, n.default_cap);
    fill_missing(n, df, used, n.zero);
    ref caps = attribute(df, cap);
    ref uses = attribute(df, used);
    setitem(df, n.available, subtract(caps, uses));
}

}  // namespace gateways::settings
