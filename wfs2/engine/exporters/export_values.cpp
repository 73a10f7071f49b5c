// Value texts shared by the writers: attribute values for XML and JSON, srsName texts, the Vorn
// JSON type names and the geometry preparation before coordinates are read.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "com/bstr.h"
#include "com/factory.h"
#include "core/variant.h"
#include "gdb/gdb_types.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"
#include "wfs2/intake/number_text.h"
#include "xml/xml_escape.h"

namespace {

// Shortest text that reads back as the same value: attribute values survive a round trip.
template <class T>
void AppendShortest(std::string& out, T value) {
    char buf[kNumberTextMax + 16];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<size_t>(result.ptr - buf));
}

// The variant's text for the types the writers meet; false for a value with no text.
bool AppendPlainValue(std::string& out, const VARIANT& value) {
    switch (value.vt) {
        case VT_I1:
            AppendInt(out, value.cVal);
            return true;
        case VT_UI1:
            AppendInt(out, value.bVal);
            return true;
        case VT_I2:
            AppendInt(out, value.iVal);
            return true;
        case VT_UI2:
            AppendInt(out, value.uiVal);
            return true;
        case VT_I4:
        case VT_INT:
            AppendInt(out, value.lVal);
            return true;
        case VT_UI4:
        case VT_UINT:
            AppendInt(out, static_cast<long>(value.ulVal));
            return true;
        case VT_I8:
            AppendInt(out, static_cast<long>(value.llVal));
            return true;
        case VT_R4:
            AppendShortest(out, value.fltVal);
            return true;
        case VT_R8:
            AppendShortest(out, value.dblVal);
            return true;
        case VT_BSTR:
            XmlAppendEscapedUtf8(out, BstrView(value.bstrVal));
            return true;
        case VT_EMPTY:
        case VT_NULL:
            return false;
        default: {
            Variant text;
            if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return false;
            XmlAppendEscapedUtf8(out, BstrView(text.bstrVal));
            return true;
        }
    }
}

// The value converter's date text ("YYYY-MM-DDThh:mm:ss", ".mmm" when there are
// milliseconds), written in place; dayOnly keeps what comes before the "T".
void AppendDateText(std::string& out, DATE date, bool dayOnly) {
    KwDateTime t;
    if (!KwDateToParts(date, &t) || t.year < 0 || t.year > 9999) return;
    char buf[24];
    auto put = [&](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) buf[at + i] = char('0' + value % 10);
    };
    put(0, t.year, 4);
    buf[4] = '-';
    put(5, t.month, 2);
    buf[7] = '-';
    put(8, t.day, 2);
    size_t n = 10;
    if (!dayOnly) {
        buf[10] = 'T';
        put(11, t.hour, 2);
        buf[13] = ':';
        put(14, t.minute, 2);
        buf[16] = ':';
        put(17, t.second, 2);
        n = 19;
        if (t.millisecond) {
            buf[19] = '.';
            put(20, t.millisecond, 3);
            n = 23;
        }
    }
    out.append(buf, n);
}

}  // namespace

void WFS2ExporterBase::AppendXmlValue(std::string& out, LONG fieldType, const VARIANT& value) {
    if (value.vt == VT_NULL) {
        switch (fieldType) {
            case fieldTypeSmallInteger:
            case fieldTypeInteger:
            case fieldTypeSingle:
            case fieldTypeOID:
            case fieldTypeGUID:
            case fieldTypeGlobalID:
                out += '0';
                return;
            case fieldTypeDouble:
                out += "0.0";
                return;
            default:
                return;
        }
    }
    if (fieldType == fieldTypeDate && value.vt != VT_EMPTY) {
        Variant date;
        const VARIANT* source = &value;
        if (value.vt != VT_DATE) {
            if (FAILED(VariantChangeType(&date, &value, 0, VT_DATE))) return;
            source = &date;
        }
        if (m_compliantMode < 0) m_compliantMode = CompliantMode() ? 1 : 0;
        AppendDateText(out, source->date, m_compliantMode == 1);
        // A value stored with a zone offset is read as its instant in UTC.
        if (m_compliantMode != 1 && DateIsUtc(*source)) out += 'Z';
        return;
    }
    AppendPlainValue(out, value);
}

std::u16string WFS2ExporterBase::FormatXmlValue(LONG fieldType, const VARIANT& value) {
    std::string text;
    AppendXmlValue(text, fieldType, value);
    return Utf8ToUtf16(text);
}

std::u16string FormatJsonValue(const VARIANT& value) {
    if (value.vt == VT_NULL) return u"null";
    Variant text;
    if (value.vt == VT_R8 || value.vt == VT_R4) {
        std::string digits;
        AppendPlainValue(digits, value);
        return Utf8ToUtf16(digits);
    }
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return {};
    // Every character a JSON string cannot hold as it is gets its escape, so a value can
    // neither end the string early nor break the document.
    std::u16string out;
    for (char16_t c : BstrView(text.bstrVal)) {
        switch (c) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                if (c < 0x20) {
                    static const char16_t kHex[] = u"0123456789abcdef";
                    out += u"\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::u16string FormatSrsCode(long gmlVersion, long code) {
    std::u16string text = gmlVersion == 212   ? u"EPSG:"
                          : gmlVersion == 311 ? u"urn:ogc:def:crs:EPSG:6.9:"
                                              : u"urn:ogc:def:crs:EPSG::";
    AppendInt(text, code);
    return text;
}

std::u16string FormatSrsName(long gmlVersion, IGeometry* geometry) {
    LONG code = 0;
    ComPtr<ISpatialReference> sr;
    if (geometry && SUCCEEDED(geometry->get_SpatialReference(sr.Put())) && sr)
        sr->get_FactoryCode(&code);
    return FormatSrsCode(gmlVersion, code);
}

std::u16string VornJsonFieldTypeName(LONG fieldType) {
    static const char16_t* const kNames[] = {
        u"vornFieldTypeSmallInteger", u"vornFieldTypeInteger",  u"vornFieldTypeSingle",
        u"vornFieldTypeDouble",       u"vornFieldTypeString",   u"vornFieldTypeDate",
        u"vornFieldTypeOID",          u"vornFieldTypeGeometry", u"vornFieldTypeBlob",
        u"vornFieldTypeRaster",       u"vornFieldTypeGUID",     u"vornFieldTypeGlobalID",
        u"vornFieldTypeXML"};
    if (fieldType < 0 || fieldType > 12) return u"vornFieldTypeUknown";
    return kNames[fieldType];
}

void PrepareExportGeometry(IGeometry* geometry) {
    // Geometries with true curves answer the segment interface and are densified there; the
    // platform's geometries hold straight segments only, so they pass unchanged.
    static constexpr IID kSegmentCollection = KwGuid("B3FE6B20-4FC2-11D1-834E-0000F8775BE9");
    if (!geometry) return;
    ComPtr<IUnknown> segments;
    if (FAILED(geometry->QueryInterface(kSegmentCollection, segments.PutVoid())) || !segments)
        return;
}

ComPtr<IGeometry> GeometryToExport(LONG fieldType, const VARIANT& value) {
    if (fieldType != fieldTypeGeometry || value.vt != VT_UNKNOWN || !value.punkVal) return {};
    ComPtr<IGeometry> geometry = ComPtr<IUnknown>(value.punkVal).As<IGeometry>();
    if (geometry) PrepareExportGeometry(geometry.Get());
    return geometry;
}
