#include "sql/text_form.hpp"

namespace gateways::sql {

ref text_form(py::handle value) {
    // The interpreter's format() hands back an exact str itself and gives an exact int
    // its decimal text at once; everything else goes through its __format__.
    ref text = format(value);
#if PY_VERSION_HEX < 0x030C0000
    check(PyUnicode_READY(text.ptr()));
#endif
    return text;
}

}  // namespace gateways::sql
