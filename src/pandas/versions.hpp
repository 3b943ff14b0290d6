// Every place where the module's behaviour depends on the pandas it is given, and which
// pandas' result the module gives there:
//
// - fillna(0) on object columns (zero_filled_*): the result of the pandas given. 2.1
//   infers the columns' dtypes; 2.2 and 2.3 do too but warn that they will stop, so there
//   the module fills and infers itself: 2.1's result, no warning. 3.x no longer infers:
//   3.x's result.
// - A missing MID number in a record (missing_as_none): pandas 2's result on every pandas.
//   A text column gives None, where 3.x's str dtype gives NaN; a float column keeps NaN
//   on every pandas.
// - An empty left merge's columns (in_left_order): the left frame's order, then the added
//   column, on every pandas, as 2.3 and 3.x give them; 2.1 puts the merge keys last (2.2
//   not seen).
//
// The route is chosen from pandas.__version__, read once per pandas module; a stand-in
// without a version takes 2.1's route. Asking pandas 2.2 for its option that stops the
// inference would do, but asking pandas 3 for it warns, as it is deprecated there.
#pragma once

#include "module/invocation.hpp"

namespace gateways::pandas {

// df.fillna(0), with `pd` the module's pandas
ref zero_filled_frame(const Invocation& invocation, py::handle pd, py::handle df);

// series.fillna(0), with `pd` the module's pandas
ref zero_filled_series(const Invocation& invocation, py::handle pd, py::handle series);

// Whether `frame`'s column `key` is a text column of pandas 3's str dtype, whose missing
// values are NaN where an object column of pandas 2 holds None. No for anything it cannot
// tell: a frame without that column, a stand-in.
bool is_str_column(const Invocation& invocation, py::handle frame, py::handle key);

// Each record's `key` that is a float NaN made None, in a list of dicts from
// to_dict(orient='records').
void missing_as_none(py::handle records, py::handle key);

// `merged`, a left merge of `left`, with its columns in left's order followed by `added`
// when it has no rows (pandas 2.1 puts the merge keys last there).
ref in_left_order(const Invocation& invocation, py::handle merged, py::handle left, py::handle added);

}  // namespace gateways::pandas
