#pragma once

#include "module/method.hpp"

namespace gateways::settings {

// df.loc[df.<column>.isna(), '<column>'] = value
inline void fill_missing(const State& s, py::handle df, PyObject* column, PyObject* value) {
    ref missing = call_method(getattr(df, column), s.isna);
    ref where = owned(enter([&] { return PyTuple_Pack(2, missing.ptr(), column); }));
    setitem(getattr(df, s.loc), where, value);
}

// df['available'] = df.<cap> - df.<used>, an absent cap taken as the default cap and an
// absent use as none.
inline void set_available(const State& s, py::handle df, PyObject* cap, PyObject* used) {
    fill_missing(s, df, cap, s.default_cap);
    fill_missing(s, df, used, s.zero);
    ref caps = getattr(df, cap);
    ref uses = getattr(df, used);
    setitem(df, s.available, subtract(caps, uses));
}

}  // namespace gateways::settings
