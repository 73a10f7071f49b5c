// Helpers of the GML geometry tests: reading an element through the serializer as the filters
// do, writing one into a text, and geometries as WKT.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "geometry/all.h"
#include "geometry/ogr_bridge.h"
#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"
#include "xml/xml.h"
#include "xml/xml_constants.h"

namespace gmltest {

inline constexpr char16_t kGml2[] = u"xmlns:gml=\"http://www.opengis.net/gml\"";
inline constexpr char16_t kGml32[] = u"xmlns:gml=\"http://www.opengis.net/gml/3.2\"";

struct Settings {
    LONG geometryFormat = -1;  // -1: not set
    LONG defaultAxisOrder = -1;
    LONG requestSrsFormat = -1;
    LONG outputFormat = -1;
    bool determineAO = false;
    bool compliant = false;
    bool noSpatialReference = false;
    int swap = -1;  // -1: not known, else swapAxisIsKnown with this value
    LONG spatialRef = 0;
};

inline ComPtr<IPropertySet> Context(const Settings& s) {
    ComPtr<IPropertySet> context;
    EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
    auto put = [&](const OLECHAR* name, LONG v) {
        if (v < 0) return;
        Variant value;
        value.vt = VT_I4;
        value.lVal = v;
        context->SetProperty(name, value);
    };
    put(u"geometryFormat", s.geometryFormat);
    put(u"defaultAxisOrder", s.defaultAxisOrder);
    put(u"requestSRSFormat", s.requestSrsFormat);
    put(GMLUtils::c_output_format_property, s.outputFormat);
    if (s.spatialRef > 0) {
        ComPtr<ISpatialReference> sr;
        EXPECT_EQ(ogr_bridge::SpatialReferenceFromEpsg(s.spatialRef, sr.Put()), S_OK);
        Variant value;
        value.vt = VT_UNKNOWN;
        value.punkVal = sr.Detach();
        context->SetProperty(u"spatialRef", value);
    }
    return context;
}

inline ComPtr<IXMLFlags> Flags(const Settings& s) {
    ComPtr<IXMLFlags> flags;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlFlags, flags), S_OK);
    flags->Set(u"determineAOFromSRSFormat", s.determineAO ? VARIANT_TRUE : VARIANT_FALSE);
    if (s.compliant) flags->Set(u"be10Compliant", VARIANT_TRUE);
    if (s.noSpatialReference) flags->Set(c_bstr_xml_serialize_NoSpatialReference, VARIANT_TRUE);
    if (s.swap >= 0) {
        flags->Set(c_gml_serialize_swapAxisIsKnown, VARIANT_TRUE);
        flags->Set(c_gml_serialize_swapAxis, s.swap ? VARIANT_TRUE : VARIANT_FALSE);
    }
    return flags;
}

inline std::u16string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
    BString d;
    info->GetDescription(d.Put());
    return std::u16string(d.View());
}

inline std::string Utf8(std::u16string_view text) {
    std::string out;
    AppendUtf16ToUtf8(text, out);
    return out;
}

// Reads the root element of text as the filters do: the class GetTypeNameForGMLGeometry names,
// created and read by the serializer.
inline HRESULT Read(const std::u16string& text, const Settings& s, ComPtr<IGmlGeometry>* out,
                    const OLECHAR* className = nullptr) {
    ComPtr<IXMLTextStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    stream->SetText(text.c_str());
    ComPtr<IXMLReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    HRESULT hr = reader->Load(stream.Get());
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return hr;
    BString local;
    reader->get_LocalName(local.Put());
    if (!className) className = GMLUtils::GetTypeNameForGMLGeometry(local.Get(), nullptr);
    ComPtr<IXMLSerializer> serializer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
    auto context = Context(s);
    auto flags = Flags(s);
    ComPtr<IUnknown> object;
    hr = serializer->ReadObject(reader.Get(), context.Get(), flags.Get(), c_xml_ns_gml, className,
                                object.Put());
    if (SUCCEEDED(hr) && out) {
        EXPECT_EQ(object->QueryInterface(IidOf<IGmlGeometry>(), out->PutVoid()), S_OK);
    }
    return hr;
}

// Whole numbers print without a fraction, so expected texts stay short.
inline std::string Wkt(IGeometry* g) {
    if (!g) return "(null)";
    auto ogr = ogr_bridge::GeometryToOgr(g);
    if (!ogr) return "(none)";
    return ogr->exportToWkt();
}

inline LONG SrsCode(IGeometry* g) {
    ComPtr<ISpatialReference> sr;
    if (!g || FAILED(g->get_SpatialReference(sr.Put())) || !sr) return 0;
    LONG code = 0;
    sr->get_FactoryCode(&code);
    return code;
}

// Writes the object inside a wrapper element that declares the namespaces, and returns the
// UTF-8 text of the whole document.
inline std::string Write(IUnknown* object, const Settings& s, const OLECHAR* gmlNs,
                         HRESULT* result = nullptr) {
    ComPtr<IXMLStringStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
    ComPtr<IXMLWriter> writer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
    writer->SetOutput(stream.Get());
    ComPtr<IXMLNamespaces> namespaces;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlNamespaces, namespaces), S_OK);
    if (gmlNs) namespaces->Add(u"gml", gmlNs);
    writer->StartElement(u"wrapper", u"urn:test", nullptr, namespaces.Get(), VARIANT_FALSE);
    ComPtr<IXMLSerializer> serializer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
    auto context = Context(s);
    auto flags = Flags(s);
    HRESULT hr =
        serializer->WriteObject(writer.Get(), context.Get(), flags.Get(), nullptr, nullptr, object);
    if (result) *result = hr;
    writer->EndElement();
    const BYTE* data = nullptr;
    ULONG size = 0;
    stream->GetContent(&data, &size);
    return std::string(reinterpret_cast<const char*>(data), data ? size : 0);
}

}  // namespace gmltest
