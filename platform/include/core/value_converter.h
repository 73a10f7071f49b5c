// ValueConverter: locale-independent conversions between texts and values. Numbers use '.',
// dates are ISO 8601 "YYYY-MM-DDTHH:MM:SS" (".mmm" when there are milliseconds), booleans
// "true"/"false". Text that is not a value of the type fails with DISP_E_TYPEMISMATCH, a value out
// of the type's range with DISP_E_OVERFLOW; blanks around a text are ignored.
#pragma once

#include "com/bstr.h"
#include "com/variant.h"

struct IValueConverter : IUnknown {
    KW_IID("A9A5DE92-E3C9-4940-B0F4-6D93CDF2602B");
    virtual HRESULT TextToShort(BSTR text, int16_t* value) = 0;  // 3
    // Whole numbers; a fraction is rounded half to even.
    virtual HRESULT TextToLong(BSTR text, LONG* value) = 0;      // 4
    virtual HRESULT TextToInt64(BSTR text, int64_t* value) = 0;  // 5
    // "true"/"false" (any case) and "1"/"0" give S_OK; any other number gives S_FALSE with its
    // truth value (non-zero is true); other text fails.
    virtual HRESULT TextToBool(BSTR text, VARIANT_BOOL* value) = 0;  // 6
    virtual HRESULT TextToFloat(BSTR text, float* value) = 0;        // 7
    // ISO 8601 date or date-time ("T" or a blank before the time; "Z" or a zero offset).
    virtual HRESULT TextToDate(BSTR text, DATE* value) = 0;          // 8
    virtual HRESULT TextToDouble(BSTR text, double* value) = 0;      // 9
    virtual HRESULT ShortToText(int16_t value, BSTR* text) = 0;      // 10
    virtual HRESULT LongToText(LONG value, BSTR* text) = 0;          // 11
    virtual HRESULT Int64ToText(int64_t value, BSTR* text) = 0;      // 12
    virtual HRESULT BoolToText(VARIANT_BOOL value, BSTR* text) = 0;  // 13
    // Shortest text that reads back as the same value.
    virtual HRESULT FloatToText(float value, BSTR* text) = 0;    // 14
    virtual HRESULT DoubleToText(double value, BSTR* text) = 0;  // 15
    // Text of any scalar VARIANT (dates with "T"); VT_EMPTY and VT_NULL give the empty text.
    virtual HRESULT VariantToText(const VARIANT& value, BSTR* text) = 0;  // 16
    // Text into a VARIANT of type vt.
    virtual HRESULT TextToVariant(BSTR text, VARTYPE vt, VARIANT* value) = 0;  // 17
    // Always date and time with a "T": "2024-05-01T00:00:00".
    virtual HRESULT DateToText(DATE value, BSTR* text) = 0;  // 18
};
inline constexpr IID IID_IValueConverter = IValueConverter::kIid;
inline constexpr CLSID CLSID_ValueConverter = KwGuid("DCB0F748-2D17-40B5-90C2-7D0B39660405");
