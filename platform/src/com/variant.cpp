/*
 * Converts, copies and clears VARIANTs, and turns DATE serials into calendar parts and back.
 * VariantChangeType leaves the work to Convert, which handles plain copies, interface pointers,
 * text and ISO dates itself and sends the rest through ToScalar into a Scalar, from which the
 * target field is filled, by ToInteger for integers. Copies and conversions are built in a local
 * VARIANT and reach the destination last, so a failure leaves the destination as it was. The date
 * code counts days from 1970-01-01 and shifts by kDaysTo1899 to reach day 0 of a serial.
 */
#include "com/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "com/date_parts.h"

namespace {

bool IsSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Narrows the view from both ends and allocates nothing; a text of blanks alone comes back empty,
// which the empty tests in the loops allow for.
std::u16string_view Trim(std::u16string_view t) {
    while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
    return t;
}

// Folds A to Z in a but not in b, so b must be given in lower case.
bool IEquals(std::u16string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = a[i];
        if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
        if (c != char16_t(b[i])) return false;
    }
    return true;
}

// Narrow ASCII copy of a text; false when it holds anything else.
bool ToAscii(std::u16string_view t, std::string& out) {
    out.clear();
    for (char16_t c : t) {
        // Without this test the narrowing below could turn other characters into digits: U+0131
        // would become 0x31, the digit 1.
        if (c > 0x7F) return false;
        out.push_back(char(c));
    }
    return true;
}

// A source value in one of three exact forms.
struct Scalar {
    // kind says which of i, u and d holds the value; the other two are not to be read.
    enum Kind { kInt, kUInt, kDouble } kind = kInt;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    // Integers beyond 2^53 may be rounded here, which is why ToInteger reads i or u directly.
    double AsDouble() const { return kind == kInt ? double(i) : kind == kUInt ? double(u) : d; }
};

// Tries int64, then uint64, then double, and takes the first that consumes the whole text, so
// integers stay exact up to 64 bits. "9223372036854775808" is one past the int64 range and ends as
// kUInt; "1.5" stops both integer parses at the point and ends as kDouble.
HRESULT ParseNumber(std::u16string_view text, Scalar* out) {
    std::string a;
    if (!ToAscii(Trim(text), a) || a.empty()) return DISP_E_TYPEMISMATCH;
    const char* b = a.c_str();
    const char* e = b + a.size();
    // std::from_chars does not accept a leading plus sign.
    if (*b == '+') ++b;
    int64_t iv;
    auto ri = std::from_chars(b, e, iv);
    if (ri.ec == std::errc() && ri.ptr == e) {
        out->kind = Scalar::kInt;
        out->i = iv;
        return S_OK;
    }
    uint64_t uv;
    auto ru = std::from_chars(b, e, uv);
    if (ru.ec == std::errc() && ru.ptr == e) {
        out->kind = Scalar::kUInt;
        out->u = uv;
        return S_OK;
    }
    double dv;
    auto rd = std::from_chars(b, e, dv);
    // The end is tested before the range: from_chars moves past a number that is too large, so
    // "1e400" is an overflow while "1e400x" is a type mismatch.
    if (rd.ptr != e) return DISP_E_TYPEMISMATCH;
    if (rd.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (rd.ec != std::errc()) return DISP_E_TYPEMISMATCH;
    out->kind = Scalar::kDouble;
    out->d = dv;
    return S_OK;
}

// Reads exactly n digits, so "07" gives 7. A text that ends too soon or holds another character
// gives -1, which no valid field can be.
int DigitsAt(std::string_view s, size_t pos, size_t n) {
    if (pos + n > s.size()) return -1;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// ISO 8601 date or date-time; "Z" or "+00:00" accepted, other offsets refused (a DATE has no zone).
HRESULT ParseIsoDate(std::u16string_view text, DATE* out) {
    std::string s;
    if (!ToAscii(Trim(text), s)) return DISP_E_TYPEMISMATCH;
    KwDateTime t{};
    t.year = DigitsAt(s, 0, 4);
    // DigitsAt checks bounds itself and may run before the length test; s[4] and s[7] may not. A
    // month or day that fails to read stays -1 and is refused by KwDateFromParts at the end.
    if (t.year < 0 || s.size() < 10 || s[4] != '-' || s[7] != '-') return DISP_E_TYPEMISMATCH;
    t.month = DigitsAt(s, 5, 2);
    t.day = DigitsAt(s, 8, 2);
    size_t p = 10;
    if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
        t.hour = DigitsAt(s, p + 1, 2);
        if (t.hour < 0 || p + 3 >= s.size() || s[p + 3] != ':') return DISP_E_TYPEMISMATCH;
        t.minute = DigitsAt(s, p + 4, 2);
        if (t.minute < 0) return DISP_E_TYPEMISMATCH;
        // The separator and hh:mm take six characters, so p now stands at 16, where seconds or a
        // zone may follow.
        p += 6;
        if (p < s.size() && s[p] == ':') {
            t.second = DigitsAt(s, p + 1, 2);
            if (t.second < 0) return DISP_E_TYPEMISMATCH;
            p += 3;
            if (p < s.size() && s[p] == '.') {
                size_t q = p + 1;
                int ms = 0, digits = 0;
                while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
                    // Digits after the third are skipped, not rounded: .1239 gives 123.
                    if (digits < 3) ms = ms * 10 + (s[q] - '0');
                    ++digits;
                    ++q;
                }
                if (digits == 0) return DISP_E_TYPEMISMATCH;
                // Short fractions are scaled up: .5 reads as 5 and becomes 500.
                for (int k = digits; k < 3; ++k) ms *= 10;
                t.millisecond = ms;
                p = q;
            }
        }
    }
    // Whatever was not consumed above ends up here, so stray text after the date or time is
    // refused along with the other offsets.
    std::string_view zone = std::string_view(s).substr(p);
    if (!(zone.empty() || zone == "Z" || zone == "+00:00" || zone == "-00:00"))
        return DISP_E_TYPEMISMATCH;
    return KwDateFromParts(t, out) ? S_OK : DISP_E_TYPEMISMATCH;
}

// Leaves out the time at midnight and the fraction when it is zero. An empty result stands for a
// serial that KwDateToParts refuses; Convert reports it as an overflow.
std::u16string FormatIsoDate(DATE d) {
    KwDateTime t;
    if (!KwDateToParts(d, &t)) return u"";
    char buf[40];
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    else if (t.millisecond == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                      t.hour, t.minute, t.second);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, t.millisecond);
    return std::u16string(buf, buf + std::strlen(buf));
}

// std::to_chars writes no terminator, so r.ptr marks the end. For float and double it gives the
// shortest text that reads back to the same value of that type, whatever the locale.
template <class T>
std::u16string FormatNumber(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

// The signed cases leave kind alone and rely on the caller passing a fresh Scalar, whose kind is
// kInt. Unsigned types up to 32 bits fit in int64; of the integer types VT_UI8 alone needs kUInt.
HRESULT ToScalar(const VARIANT& v, Scalar* s) {
    switch (v.vt) {
        case VT_EMPTY:
            s->kind = Scalar::kInt;
            s->i = 0;
            return S_OK;
        case VT_I1:
            s->i = v.cVal;
            return S_OK;
        case VT_UI1:
            s->i = v.bVal;
            return S_OK;
        case VT_I2:
            s->i = v.iVal;
            return S_OK;
        case VT_UI2:
            s->i = v.uiVal;
            return S_OK;
        case VT_I4:
            s->i = v.lVal;
            return S_OK;
        case VT_INT:
            s->i = v.intVal;
            return S_OK;
        case VT_UI4:
            s->i = v.ulVal;
            return S_OK;
        case VT_UINT:
            s->i = v.uintVal;
            return S_OK;
        case VT_ERROR:
            s->i = v.scode;
            return S_OK;
        case VT_I8:
            s->i = v.llVal;
            return S_OK;
        case VT_UI8:
            s->kind = Scalar::kUInt;
            s->u = v.ullVal;
            return S_OK;
        case VT_BOOL:
            // True becomes -1, as in VARIANT_TRUE, so it converts to -1 in signed targets and
            // overflows in unsigned ones.
            s->i = v.boolVal ? -1 : 0;
            return S_OK;
        case VT_R4:
            s->kind = Scalar::kDouble;
            s->d = v.fltVal;
            return S_OK;
        case VT_R8:
            s->kind = Scalar::kDouble;
            s->d = v.dblVal;
            return S_OK;
        case VT_DATE:
            s->kind = Scalar::kDouble;
            s->d = v.date;
            return S_OK;
        case VT_BSTR: {
            std::u16string_view t = BstrView(v.bstrVal);
            // The words give the same -1 and 0 as VT_BOOL, in upper or lower case and with blanks
            // around them; other text must be a number.
            if (IEquals(Trim(t), "true")) {
                s->i = -1;
                return S_OK;
            }
            if (IEquals(Trim(t), "false")) {
                s->i = 0;
                return S_OK;
            }
            return ParseNumber(t, s);
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Rounds half to even, as COM does when a fraction becomes an integer.
double RoundEven(double d) {
    // For 2.5 the distance to the floor is 0.5, so the result is 2 * round(1.25) = 2; 3.5 gives 2
    // * round(1.75) = 4. The floor makes the test work below zero too: -2.5 is 0.5 above -3 and
    // gives -2.
    return d - std::floor(d) == 0.5 ? 2 * std::round(d / 2) : std::round(d);
}

template <class T>
HRESULT ToInteger(const Scalar& s, T* out) {
    using L = std::numeric_limits<T>;
    if (s.kind == Scalar::kDouble) {
        // NaN makes both comparisons of the range test false and would slip through to the cast,
        // so it is caught first.
        if (std::isnan(s.d)) return DISP_E_OVERFLOW;
        double r = RoundEven(s.d);
        // The upper bound is exclusive because double(max) for a 64-bit type is already rounded
        // up, to 2^63 or 2^64, and a value equal to it does not fit. For int8 the bound is 128:
        // 127.4 passes as 127, while 127.5 rounds to 128 and is refused.
        if (r < double(L::min()) || r >= double(L::max()) + 1.0) return DISP_E_OVERFLOW;
        *out = T(r);
        return S_OK;
    }
    if (s.kind == Scalar::kUInt) {
        if (s.u > uint64_t(L::max())) return DISP_E_OVERFLOW;
        *out = T(s.u);
        return S_OK;
    }
    if constexpr (L::is_signed) {
        if (s.i < int64_t(L::min()) || s.i > int64_t(L::max())) return DISP_E_OVERFLOW;
    } else {
        // The sign is tested first, since -1 cast to uint64_t would be the largest value and fit a
        // 64-bit target.
        if (s.i < 0 || uint64_t(s.i) > uint64_t(L::max())) return DISP_E_OVERFLOW;
    }
    *out = T(s.i);
    return S_OK;
}

// r->vt is set once nothing can fail any more, so after a failure r is still VT_EMPTY and owns
// nothing. The order of the tests matters: arrays and by-reference values are copied when the
// types are equal, before the later test refuses them.
HRESULT Convert(const VARIANT& src, VARTYPE vt, VARIANT* r) {
    VariantInit(r);
    if (vt == VT_EMPTY) return S_OK;
    // A null has no value to convert: it stays null or, by the test above, becomes empty.
    if (src.vt == VT_NULL) {
        if (vt == VT_NULL) {
            r->vt = VT_NULL;
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if (src.vt == vt) return VariantCopy(r, &src);
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        r->vt = vt;
        r->punkVal = src.punkVal;
        // The result holds a reference of its own, which KwVariantClearOwned gives back.
        if (r->punkVal) r->punkVal->AddRef();
        return S_OK;
    }
    if ((src.vt & VT_ARRAY) || (src.vt & VT_BYREF) || (vt & (VT_ARRAY | VT_BYREF)))
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_BSTR) {
        std::u16string text;
        switch (src.vt) {
            case VT_EMPTY:
                break;
            case VT_BOOL:
                text = src.boolVal ? u"true" : u"false";
                break;
            // Formatted as a float: 0.1f gives "0.1", where widening it to double first would give
            // "0.10000000149011612".
            case VT_R4:
                text = FormatNumber(src.fltVal);
                break;
            case VT_R8:
                text = FormatNumber(src.dblVal);
                break;
            case VT_DATE:
                text = FormatIsoDate(src.date);
                if (text.empty()) return DISP_E_OVERFLOW;
                break;
            case VT_UI8:
                text = FormatNumber(src.ullVal);
                break;
            // Source types whose Scalar would be kDouble or kUInt are handled above, and VT_BSTR
            // was copied as an equal type, so the value is in s.i here.
            default: {
                Scalar s;
                HRESULT hr = ToScalar(src, &s);
                if (FAILED(hr)) return hr;
                text = FormatNumber(s.i);
            }
        }
        r->bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        if (!r->bstrVal) return E_OUTOFMEMORY;
        r->vt = VT_BSTR;
        return S_OK;
    }
    if (vt == VT_DATE && src.vt == VT_BSTR) {
        HRESULT hr = ParseIsoDate(BstrView(src.bstrVal), &r->date);
        if (FAILED(hr)) {
            // A plain number is a serial date as well.
            Scalar s;
            // When both readings fail, the caller gets the error of the date reading.
            if (FAILED(ParseNumber(BstrView(src.bstrVal), &s))) return hr;
            r->date = s.AsDouble();
        }
        r->vt = VT_DATE;
        return S_OK;
    }
    Scalar s;
    HRESULT hr = ToScalar(src, &s);
    if (FAILED(hr)) return hr;
    switch (vt) {
        case VT_BOOL:
            // Anything but zero is true, fractions included: 0.5 gives VARIANT_TRUE although it
            // would round to 0 as an integer.
            r->boolVal = (s.kind == Scalar::kDouble ? s.d != 0
                          : s.kind == Scalar::kUInt ? s.u != 0
                                                    : s.i != 0)
                             ? VARIANT_TRUE
                             : VARIANT_FALSE;
            break;
        case VT_R8:
            r->dblVal = s.AsDouble();
            break;
        case VT_DATE:
            r->date = s.AsDouble();
            break;
        case VT_R4: {
            double d = s.AsDouble();
            // Finite values beyond the float range, such as 1e39, are refused; infinities and NaN
            // exist in float as well and pass.
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                return DISP_E_OVERFLOW;
            r->fltVal = float(d);
            break;
        }
        case VT_I1:
            hr = ToInteger(s, &r->cVal);
            break;
        case VT_UI1:
            hr = ToInteger(s, &r->bVal);
            break;
        case VT_I2:
            hr = ToInteger(s, &r->iVal);
            break;
        case VT_UI2:
            hr = ToInteger(s, &r->uiVal);
            break;
        case VT_I4:
            hr = ToInteger(s, &r->lVal);
            break;
        case VT_INT:
            hr = ToInteger(s, &r->intVal);
            break;
        case VT_UI4:
            hr = ToInteger(s, &r->ulVal);
            break;
        case VT_UINT:
            hr = ToInteger(s, &r->uintVal);
            break;
        case VT_ERROR:
            hr = ToInteger(s, &r->scode);
            break;
        case VT_I8:
            hr = ToInteger(s, &r->llVal);
            break;
        case VT_UI8:
            hr = ToInteger(s, &r->ullVal);
            break;
        // A source that ToScalar refuses has already returned a type mismatch, so this error means
        // a readable source and a target type not listed here.
        default:
            return DISP_E_BADVARTYPE;
    }
    // Catches a failed ToInteger for the integer targets together, before vt marks the result as
    // valid.
    if (FAILED(hr)) return hr;
    r->vt = vt;
    return S_OK;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so a leap day comes last and January and February belong to the
    // year before. For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // March is month 0. Adding -3 wraps in unsigned arithmetic and still comes out right. (153 * n
    // + 2) / 5 is the number of days before month n: 0, 31, 61 and so on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Reverses DaysFromCivil by the same steps: era, year of the era, day of a year that begins in
// March, month.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The corrections take out the leap days so that dividing by 365 hits the right year. On the
    // last day of an era, doe = 146096, they give (146096 - 100 + 4 - 1) / 365 = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, so 10 and 11 are January and February, which belong to the next
    // calendar year and get the extra 1 below.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yy + (*m <= 2));
}

// Comes to -25569. Adding it to the day number of a serial gives days from 1970-01-01; subtracting
// it goes the other way.
const int64_t kDaysTo1899 = DaysFromCivil(1899, 12, 30);

}  // namespace

// vt decides what is freed, so v must be initialised. By-reference values point at memory owned
// elsewhere and nothing of it is released. VT_ARRAY is a flag beside the element type and is
// tested before the switch. The final VariantInit makes a second clear harmless.
HRESULT KwVariantClearOwned(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt & VT_ARRAY) {
        if (!(v->vt & VT_BYREF) && v->parray) SafeArrayDestroy(v->parray);
    } else if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
            case VT_BSTR:
                SysFreeString(v->bstrVal);
                break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                if (v->punkVal) v->punkVal->Release();
                break;
            default:
                break;
        }
    }
    VariantInit(v);
    return S_OK;
}

// Completes the copy in tmp before dest is cleared, so a failed allocation leaves dest untouched.
// src may even lie in memory that dest owns, as it is not read after the clear.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT tmp;
    VariantInit(&tmp);
    // Plain values and by-reference pointers are complete with this assignment; strings and arrays
    // still share their memory with src until replaced below.
    tmp = *src;
    if (src->vt & VT_ARRAY) {
        if (!(src->vt & VT_BYREF) && src->parray) {
            HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
            if (FAILED(hr)) return hr;
        }
    } else if (!(src->vt & VT_BYREF)) {
        switch (src->vt) {
            case VT_BSTR:
                if (src->bstrVal) {
                    // Copying by byte length keeps embedded nulls and an odd last byte.
                    tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                                        SysStringByteLen(src->bstrVal));
                    if (!tmp.bstrVal) return E_OUTOFMEMORY;
                }
                break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                if (tmp.punkVal) tmp.punkVal->AddRef();
                break;
            default:
                break;
        }
    }
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

// Converts into a local first, so dest and src may be the same VARIANT. The unnamed flags argument
// has no effect.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    VARIANT r;
    HRESULT hr = Convert(*src, vt, &r);
    if (FAILED(hr)) {
        VariantClear(&r);
        return hr;
    }
    VariantClear(dest);
    *dest = r;
    return S_OK;
}

// Tests each part before using it and writes *out when all are in range, so a caller may pass on
// the -1 of a failed DigitsAt. The month is checked before it indexes kMonthDays. out must not be
// null.
bool KwDateFromParts(const KwDateTime& t, DATE* out) {
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return false;
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    int md = kMonthDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    if (t.day > md || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
        t.second > 59 || t.millisecond < 0 || t.millisecond > 999)
        return false;
    int64_t days = DaysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) - kDaysTo1899;
    // The time as a fraction of a day: 06:00 is 0.25. On 1899-12-29, day -1, the result is then
    // -1.25 and not -0.75.
    double frac =
        (t.hour * 3600000.0 + t.minute * 60000.0 + t.second * 1000.0 + t.millisecond) / 86400000.0;
    // Before 1899-12-30 the integer part counts days back and the fraction still runs forward.
    *out = days >= 0 ? double(days) + frac : double(days) - frac;
    return true;
}

// The limits span the years 100 to 9999: -657434 is 0100-01-01 and 2958466 is the day after
// 9999-12-31.
bool KwDateToParts(DATE d, KwDateTime* out) {
    if (!out || !std::isfinite(d) || d < -657434.0 || d >= 2958466.0) return false;
    // The whole part and the fraction are read separately because the fraction runs forward on
    // both sides of zero: -1.25 is day -1 and 0.25, thus 1899-12-29 06:00.
    double whole = std::trunc(d);
    double frac = std::fabs(d - whole);
    // Rounding to the nearest millisecond absorbs the binary error of the fraction. A fraction
    // just short of 1 can round to 86400000, a full day.
    int64_t ms = int64_t(std::llround(frac * 86400000.0));
    int64_t days = int64_t(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += d >= 0 ? 1 : -1;
    }
    kwdate::PartsFromDays(days + kDaysTo1899, ms, out);
    return true;
}

// days counts from 1970-01-01, not from day 0 of a serial, and msOfDay must lie in 0 to 86399999.
// 45296789 gives 12:34:56.789.
void kwdate::PartsFromDays(int64_t days, int64_t msOfDay, KwDateTime* out) {
    CivilFromDays(days, &out->year, &out->month, &out->day);
    out->hour = int(msOfDay / 3600000);
    out->minute = int(msOfDay / 60000 % 60);
    out->second = int(msOfDay / 1000 % 60);
    out->millisecond = int(msOfDay % 1000);
}
