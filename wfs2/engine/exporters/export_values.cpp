// Value texts shared by the writers: attribute values for XML and JSON, srsName texts, the Vorn
// JSON type names and the geometry preparation before coordinates are read.
#include <charconv>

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
        if (FAILED(VariantChangeType(&date, &value, 0, VT_DATE))) return;
        if (!m_converter) KwCreateInstance(CLSID_ValueConverter, m_converter);
        BSTR text = nullptr;
        if (!m_converter || FAILED(m_converter->DateToText(date.date, &text))) return;
        std::u16string_view view = BstrView(text);
        if (m_compliantMode < 0) m_compliantMode = CompliantMode() ? 1 : 0;
        if (m_compliantMode == 1) {
            const size_t t = view.size() > 1 ? view.find(u'T', 1) : std::u16string_view::npos;
            if (t != std::u16string_view::npos) view = view.substr(0, t);
        }
        AppendUtf16ToUtf8(view, out);
        SysFreeString(text);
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
