// The names only the pandas routes use, for the module's state (module/state.hpp):
// NAME is a name interned from its own text, TEXT(member, text) an interned text,
// KEYWORDS(member, names...) a tuple of keyword names.
#pragma once

// clang-format off
#define GATEWAYS_PANDAS_NAMES(NAME, TEXT, KEYWORDS)                                 \
    NAME(fillna) NAME(columns) NAME(reindex) NAME(copy) NAME(iloc) NAME(hasnans)    \
    NAME(dtype) NAME(to_numpy) NAME(isetitem) NAME(infer_objects) NAME(Series)      \
    NAME(index) NAME(dtypes)                                                        \
    TEXT(version_attr, "__version__")                                               \
    TEXT(str_dtype, "str")                                                          \
    KEYWORDS(kw_dtype_copy, "dtype", "copy")                                        \
    KEYWORDS(kw_index_name, "index", "name")
// clang-format on
