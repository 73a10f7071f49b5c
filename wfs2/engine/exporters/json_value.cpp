/*
 * Turns a single VARIANT into JSON text by a switch on its type tag, appending to the caller's
 * string and leaving what is already there untouched. Integers and reals go out as bare numbers,
 * and texts pass through the escaper between quotes added here.
 */
#include "wfs2/engine/exporters/json_value.h"

#include <charconv>

#include "com/bstr.h"
#include "core/variant.h"
#include "wfs2/engine/exporters/json_text.h"

namespace {

template <class T>
void AppendInteger(std::string& out, T value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 hold any integer
    // passed here and the conversion cannot run out of room.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<size_t>(result.ptr - buf));
}

}  // namespace

void AppendJsonValue(std::string& out, const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            out += "null";
            return;
        case VT_I1:
            AppendInteger(out, static_cast<int>(value.cVal));
            return;
        case VT_UI1:
            AppendInteger(out, static_cast<unsigned>(value.bVal));
            return;
        case VT_I2:
            AppendInteger(out, value.iVal);
            return;
        case VT_UI2:
            AppendInteger(out, value.uiVal);
            return;
        case VT_I4:
        case VT_INT:
            AppendInteger(out, value.lVal);
            return;
        case VT_UI4:
        case VT_UINT:
            AppendInteger(out, value.ulVal);
            return;
        case VT_I8:
            AppendInteger(out, value.llVal);
            return;
        case VT_R4:
            JsonAppendNumber(out, value.fltVal);
            return;
        case VT_R8:
            JsonAppendNumber(out, value.dblVal);
            return;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE: any nonzero value counts
            // as true.
            out += value.boolVal != VARIANT_FALSE ? "true" : "false";
            return;
        case VT_BSTR:
            out += '"';
            JsonAppendEscaped(out, BstrView(value.bstrVal));
            out += '"';
            return;
        default: {
            Variant text;
            // A type without a case of its own, VT_DECIMAL for one, becomes quoted text, and null
            // when it has no text form.
            if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) {
                out += "null";
                return;
            }
            out += '"';
            JsonAppendEscaped(out, BstrView(text.bstrVal));
            out += '"';
        }
    }
}
