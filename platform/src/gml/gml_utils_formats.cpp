// Version and output-format codes.
#include <string>

#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gdb/field.h"
#include "gml/gml_utils.h"
#include "xml/xml_reader.h"

namespace GMLUtils {
namespace {

// Null becomes an empty view, so the callers need no null test. The view borrows the text and must
// not outlive it.
std::u16string_view View(const OLECHAR* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Lower case, without blanks and double quotes: "text/xml; subtype=\"gml/3.1.1\"" and
// "text/xml;subtype=gml/3.1.1" are one format.
std::u16string NormalizeFormat(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'"') continue;
        // Only ASCII letters are folded; other characters pass through unchanged, whatever the
        // locale.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        out.push_back(c);
    }
    return out;
}

}  // namespace

// The match is exact, with no trimming or case folding. Null and empty text both give
// wfsVersionNone, while text that matches no version gives wfsVersionUnknown.
LONG ToWfsVersion(const OLECHAR* text) {
    std::u16string_view v = View(text);
    if (v.empty()) return wfsVersionNone;
    if (v == c_wfs_version_100) return wfsVersion100;
    if (v == c_wfs_version_110) return wfsVersion110;
    if (v == c_wfs_version_200) return wfsVersion200;
    return wfsVersionUnknown;
}

// The result points to constant text that the caller must not free. A code without a version text
// gives an empty string, not null.
const OLECHAR* ToString(LONG version) {
    switch (version) {
        case wfsVersion100:
            return c_wfs_version_100;
        case wfsVersion110:
            return c_wfs_version_110;
        case wfsVersion200:
            return c_wfs_version_200;
        default:
            return u"";
    }
}

// Null means that no version was given and selects the default. Empty text is not null and goes
// through the lookup like any other text.
HRESULT GetWFSVersionFromText(const OLECHAR* versionText, LONG* version) {
    if (!version) return E_POINTER;
    if (!versionText) {
        *version = ToWfsVersion(c_wfs_default_version);
        return S_OK;
    }
    // Success rests on the numeric order of the codes: whatever lies below wfsVersion100 is
    // reported as wfsVersionUnknown together with E_INVALIDARG, so *version is set on failure too.
    LONG code = ToWfsVersion(versionText);
    *version = code < wfsVersion100 ? static_cast<LONG>(wfsVersionUnknown) : code;
    return code < wfsVersion100 ? E_INVALIDARG : S_OK;
}

// A missing attribute list and a list without "version" both end in the default version.
HRESULT GetWFSVersion(IXMLAttributes* attributes, LONG* version) {
    if (!version) return E_POINTER;
    if (!attributes) return GetWFSVersionFromText(nullptr, version);
    // The result of Find is not looked at; an index still at -1 is what tells that the attribute
    // is absent.
    LONG index = -1;
    attributes->Find(u"version", nullptr, &index);
    if (index < 0) return GetWFSVersionFromText(nullptr, version);
    BString text;
    HRESULT hr = attributes->get_Value(index, text.Put());
    if (FAILED(hr)) return hr;
    // A null BSTR stands for an attribute that is present but empty. It is passed on as u"",
    // because null would select the default version.
    return GetWFSVersionFromText(text.IsNull() ? u"" : text.Get(), version);
}

// Unlike a null attribute list, a null reader is an error and does not select the default.
HRESULT GetWFSVersion(IXMLReader* reader, LONG* version) {
    if (!reader || !version) return E_POINTER;
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr = reader->get_Attributes(attributes.Put());
    if (FAILED(hr)) return hr;
    return GetWFSVersion(attributes.Get(), version);
}

HRESULT GetWFSVersion(IXMLTextReader* reader, LONG* version) {
    if (!reader || !version) return E_POINTER;
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr = reader->get_Attributes(attributes.Put());
    if (FAILED(hr)) return hr;
    return GetWFSVersion(attributes.Get(), version);
}

// Null text normalizes to an empty string, which matches no entry. *format is written only on a
// match, so it keeps its old value on E_INVALIDARG.
HRESULT GetOutputFormat(const OLECHAR* text, LONG* format) {
    if (!format) return E_POINTER;
    struct Known {
        std::u16string_view text;  // normalized
        LONG code;
    };
    // Entries are compared with normalized text, so a new one must be lower case without blanks or
    // quotes or it can never match. For example, "GML 32" becomes "gml32" and finds
    // wfsOutputFormatGml321.
    static constexpr Known kKnown[] = {
        {u"gml2", wfsOutputFormatGml212},
        {u"text/xml;subtype=gml/2.1.2", wfsOutputFormatGml212},
        {u"application/gml+xml;version=2.1", wfsOutputFormatGml212},
        {u"gml3", wfsOutputFormatGml311Sf0},
        {u"text/xml;subtype=gml/3.1.1", wfsOutputFormatGml311Sf0},
        {u"text/xml;subtype=gml/3.1.1/profiles/gmlsf/0", wfsOutputFormatGml311Sf0},
        {u"text/xml;subtype=gml/3.1.1/profiles/gmlsf/1.0.0/0", wfsOutputFormatGml311Sf0},
        {u"application/gml+xml;version=3.1", wfsOutputFormatGml311Sf0},
        {u"gml32", wfsOutputFormatGml321},
        {u"application/gml+xml;version=3.2", wfsOutputFormatGml321},
        {u"text/xml;subtype=gml/3.2", wfsOutputFormatGml321},
        {u"text/xml;subtype=gml/3.2.1", wfsOutputFormatGml321},
        {u"text/xml;subtype=gdbgml/9.3", wfsOutputFormatGdbGml93},
    };
    std::u16string n = NormalizeFormat(View(text));
    for (const Known& k : kKnown) {
        if (n == k.text) {
            *format = k.code;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// The range test relies on the order of the output format codes. Within the range only
// wfsOutputFormatGml212 gives GML 2 geometry; the other codes give GML 3.
HRESULT WFSFmtToGmlGeomFmt(LONG outputFormat, LONG* geometryFormat) {
    if (!geometryFormat) return E_POINTER;
    if (outputFormat < wfsOutputFormatGml212 || outputFormat > wfsOutputFormatGml321)
        return E_INVALIDARG;
    *geometryFormat =
        outputFormat == wfsOutputFormatGml212 ? gmlGeometryFormatGml2 : gmlGeometryFormatGml3;
    return S_OK;
}

// A null field or a failed query counts as not optional. The flag is compared with VARIANT_FALSE
// because a true VARIANT_BOOL is -1, not 1.
bool IsGMLPropertyOptional(IField* field) {
    VARIANT_BOOL nullable = VARIANT_FALSE;
    return field && SUCCEEDED(field->get_IsNullable(&nullable)) && nullable != VARIANT_FALSE;
}

// On S_OK the caller owns *uri and frees it with SysFreeString; on E_FAIL it is null.
HRESULT GetAppXmlSchemaUri(IPropertySet* context, BSTR* uri) {
    if (!uri) return E_POINTER;
    *uri = nullptr;
    if (!context) return E_FAIL;
    Variant value;
    // The test is for S_OK itself, so a success code such as S_FALSE also counts as no value.
    if (context->GetProperty(c_xml_appXsd_ns_property, &value) != S_OK) return E_FAIL;
    // The type is tested first because bstrVal is a union member that holds a string only for
    // VT_BSTR. SysStringLen gives 0 for a null BSTR, so null and empty are both refused.
    if (value.vt != VT_BSTR || SysStringLen(value.bstrVal) == 0) return E_FAIL;
    *uri = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
    return S_OK;
}

}  // namespace GMLUtils
