// ValueConverter: text <-> value conversions that never depend on the C locale.
#include "core/value_converter.h"

#include <charconv>
#include <cstdio>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/case_map.h"
#include "core/variant.h"

namespace {

// Converts between texts and typed values for callers that need the same result under any locale.
// Incoming text is trimmed and its form checked before VariantChangeType does the conversion, so
// loose spellings are turned away early. Outgoing numbers are formatted by to_chars and dates in
// ISO form. The VARIANT methods choose a conversion by type and reuse the typed methods for
// booleans and dates.
std::u16string_view Trimmed(BSTR text) {
    std::u16string_view t = BstrView(text);
    constexpr std::u16string_view blanks = u" \t\r\n";
    size_t b = t.find_first_not_of(blanks);
    if (b == std::u16string_view::npos) return {};
    // For a blank, "12" and a blank, the first kept index is 1 and the last is 2, which gives a
    // length of 2.
    return t.substr(b, t.find_last_not_of(blanks) - b + 1);
}

// Only decimal number texts: digits, sign, point and exponent. Keeps "true", "inf", "0x10" and
// the like out of the numeric conversions.
bool IsNumberText(std::u16string_view t) {
    if (t.empty()) return false;
    bool digit = false;
    for (char16_t c : t) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    // Requires at least one digit, so a lone "-" or "e" fails. Only the characters are checked,
    // not their order: "1-2" passes and is left to VariantChangeType to judge.
    return digit;
}

// Range and syntax are judged by VariantChangeType, whose error is passed on.
HRESULT TextTo(BSTR text, VARTYPE vt, VARIANT* out) {
    std::u16string_view t = Trimmed(text);
    if (!IsNumberText(t)) return DISP_E_TYPEMISMATCH;
    Variant src(t);
    return VariantChangeType(out, &src, 0, vt);
}

HRESULT Out(std::u16string_view text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT NumberOut(T v, BSTR* out) {
    // Ample room: to_chars writes the shortest text that reads back as the same value, which for a
    // double is at most 24 characters. A float 0.1 becomes "0.1" and not the digits of its double.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // The characters are plain ASCII, so widening each one is a correct conversion to UTF-16.
    std::u16string s(buf, r.ptr);
    return Out(s, out);
}

// Checks only the shape of the first ten characters, four digits, dash, two digits, dash, two
// digits. "2024-13-45" passes here, and what follows the day is not looked at; both are left to
// the conversion.
bool IsIsoDateStart(std::u16string_view t) {
    if (t.size() < 10) return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (t[size_t(i)] < '0' || t[size_t(i)] > '9') return false;
    return t[4] == '-' && t[7] == '-';
}

class ValueConverter final : public KwObject<IValueConverter> {
  public:
    HRESULT TextToShort(BSTR text, int16_t* value) override {
        return Scalar(text, VT_I2, value, &VARIANT::iVal);
    }
    HRESULT TextToLong(BSTR text, LONG* value) override {
        return Scalar(text, VT_I4, value, &VARIANT::lVal);
    }
    HRESULT TextToInt64(BSTR text, int64_t* value) override {
        return Scalar(text, VT_I8, value, &VARIANT::llVal);
    }
    HRESULT TextToFloat(BSTR text, float* value) override {
        return Scalar(text, VT_R4, value, &VARIANT::fltVal);
    }
    HRESULT TextToDouble(BSTR text, double* value) override {
        return Scalar(text, VT_R8, value, &VARIANT::dblVal);
    }

    // Returns S_OK for true, false, 1 and 0, the words in any case, and S_FALSE for other numbers,
    // where nonzero counts as true. So "2" gives VARIANT_TRUE with S_FALSE, and "yes" fails with a
    // type mismatch. A caller that accepts only the plain forms must compare with S_OK and not use
    // SUCCEEDED.
    HRESULT TextToBool(BSTR text, VARIANT_BOOL* value) override {
        if (!value) return E_POINTER;
        std::u16string_view t = Trimmed(text);
        if (KwEqualsNoCase(t, u"true") || t == u"1") {
            *value = VARIANT_TRUE;
            return S_OK;
        }
        if (KwEqualsNoCase(t, u"false") || t == u"0") {
            *value = VARIANT_FALSE;
            return S_OK;
        }
        Variant v;
        HRESULT hr = TextTo(text, VT_R8, &v);
        if (FAILED(hr)) return hr;
        *value = v.dblVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_FALSE;
    }

    HRESULT TextToDate(BSTR text, DATE* value) override {
        if (!value) return E_POINTER;
        std::u16string_view t = Trimmed(text);
        // Keeps out forms such as "03/04/2024", whose day and month order depends on the locale.
        if (!IsIsoDateStart(t)) return DISP_E_TYPEMISMATCH;
        Variant src(t), r;
        HRESULT hr = VariantChangeType(&r, &src, 0, VT_DATE);
        if (FAILED(hr)) return hr;
        *value = r.date;
        return S_OK;
    }

    HRESULT ShortToText(int16_t value, BSTR* text) override { return NumberOut(value, text); }
    HRESULT LongToText(LONG value, BSTR* text) override { return NumberOut(value, text); }
    HRESULT Int64ToText(int64_t value, BSTR* text) override { return NumberOut(value, text); }
    HRESULT BoolToText(VARIANT_BOOL value, BSTR* text) override {
        // Any nonzero value counts as true, not just VARIANT_TRUE.
        return Out(value ? u"true" : u"false", text);
    }
    HRESULT FloatToText(float value, BSTR* text) override { return NumberOut(value, text); }
    HRESULT DoubleToText(double value, BSTR* text) override { return NumberOut(value, text); }

    HRESULT VariantToText(const VARIANT& value, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        switch (value.vt) {
            // Both empty and null become an empty string, so the text does not tell them apart.
            case VT_EMPTY:
            case VT_NULL:
                return Out(u"", text);
            // Dates and booleans have their own cases so that they come out in the ISO and
            // true/false forms used by DateToText and BoolToText.
            case VT_DATE:
                return DateToText(value.date, text);
            case VT_BOOL:
                return BoolToText(value.boolVal, text);
            default: {
                Variant r;
                HRESULT hr = VariantChangeType(&r, &value, 0, VT_BSTR);
                if (FAILED(hr)) return hr;
                *text = r.bstrVal;
                // The string now belongs to the caller; marking r empty keeps it from being freed
                // along with r.
                r.vt = VT_EMPTY;
                return S_OK;
            }
        }
    }

    HRESULT TextToVariant(BSTR text, VARTYPE vt, VARIANT* value) override {
        if (!value) return E_POINTER;
        // The target must be an initialized VARIANT. It is cleared before the conversion, so its
        // old value is lost even when the text turns out to be unsuitable.
        VariantClear(value);
        switch (vt) {
            case VT_EMPTY:
                return S_OK;
            case VT_BSTR:
                // Strings are copied whole, blanks included, unlike in the other conversions. A
                // null text has length 0 and gives an empty string.
                value->bstrVal = SysAllocStringLen(text, SysStringLen(text));
                if (!value->bstrVal) return E_OUTOFMEMORY;
                value->vt = VT_BSTR;
                return S_OK;
            case VT_BOOL: {
                VARIANT_BOOL b;
                HRESULT hr = TextToBool(text, &b);
                if (FAILED(hr)) return hr;
                value->vt = VT_BOOL;
                value->boolVal = b;
                // Returns hr and not S_OK, so that the S_FALSE of TextToBool for numbers like "2"
                // reaches the caller.
                return hr;
            }
            case VT_DATE: {
                DATE d;
                HRESULT hr = TextToDate(text, &d);
                if (FAILED(hr)) return hr;
                value->vt = VT_DATE;
                value->date = d;
                return S_OK;
            }
            default:
                // Other types must pass the number check, so a type that is not numeric still
                // accepts only number-like text.
                return TextTo(text, vt, value);
        }
    }

    HRESULT DateToText(DATE value, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        KwDateTime t;
        if (!KwDateToParts(value, &t)) return DISP_E_OVERFLOW;
        char buf[48];
        // The fraction appears only when it is not zero: 45 ms after 07:08:09 gives
        // "07:08:09.045", a whole second just "07:08:09".
        if (t.millisecond)
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month,
                          t.day, t.hour, t.minute, t.second, t.millisecond);
        else
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                          t.hour, t.minute, t.second);
        std::u16string s;
        for (const char* p = buf; *p; ++p) s.push_back(char16_t(*p));
        return Out(s, text);
    }

  private:
    // The shared body of the numeric methods: vt names the target type and member the VARIANT
    // field that holds it, so the two must match. The caller's value is written only on success.
    template <class T, class M>
    static HRESULT Scalar(BSTR text, VARTYPE vt, T* value, M member) {
        if (!value) return E_POINTER;
        Variant r;
        HRESULT hr = TextTo(text, vt, &r);
        if (FAILED(hr)) return hr;
        *value = r.*member;
        return S_OK;
    }
};

KW_PLATFORM_CLASS(ValueConverter, CLSID_ValueConverter, u"Ostrel.Platform.ValueConverter");

}  // namespace
