// Helpers of the GML geometry tests: reading an element through the serializer as the filters
// do, writing one into a text, and geometries as WKT.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

#include "../geometry/geometry_test_util.h"
#include "support/com_test_util.h"

namespace gmltest {

inline constexpr char16_t kGml2[] = u"xmlns:gml=\"http://www.opengis.net/gml\"";
inline constexpr char16_t kGml32[] = u"xmlns:gml=\"http://www.opengis.net/gml/3.2\"";

// What a test asks of the code it calls, split over two carriers: Context takes the numbers and
// the spatial reference, Flags takes the booleans and swap. A number left at -1 is not set at all,
// so the code under test meets a missing property and not a zero.
struct Settings {
    LONG geometryFormat = -1;  // -1: not set
    LONG defaultAxisOrder = -1;
    LONG requestSrsFormat = -1;
    LONG outputFormat = -1;
    bool determineAO = false;
    bool compliant = false;
    bool noSpatialReference = false;
    // Three states: -1 sets neither flag, 0 sets swapAxisIsKnown with swapAxis false, and 1 sets
    // both to true.
    int swap = -1;  // -1: not known, else swapAxisIsKnown with this value
    // An EPSG code; 0 leaves the spatialRef property out.
    LONG spatialRef = 0;
};

inline ComPtr<IPropertySet> Context(const Settings& s) {
    ComPtr<IPropertySet> context;
    EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
    auto put = [&](const OLECHAR* name, LONG v) {
        // Zero is a real setting, such as geometryFormat 0 for GML 2, so only negative values are
        // skipped.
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
        // Detach hands the reference over to the Variant, so sr no longer releases it.
        value.punkVal = sr.Detach();
        context->SetProperty(u"spatialRef", value);
    }
    return context;
}

inline ComPtr<IXMLFlags> Flags(const Settings& s) {
    ComPtr<IXMLFlags> flags;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlFlags, flags), S_OK);
    // This flag is written in both states, while be10Compliant and NoSpatialReference are set only
    // when true; false for those two means the flag is absent.
    flags->Set(u"determineAOFromSRSFormat", s.determineAO ? VARIANT_TRUE : VARIANT_FALSE);
    if (s.compliant) flags->Set(u"be10Compliant", VARIANT_TRUE);
    if (s.noSpatialReference) flags->Set(c_bstr_xml_serialize_NoSpatialReference, VARIANT_TRUE);
    if (s.swap >= 0) {
        flags->Set(c_gml_serialize_swapAxisIsKnown, VARIANT_TRUE);
        flags->Set(c_gml_serialize_swapAxis, s.swap ? VARIANT_TRUE : VARIANT_FALSE);
    }
    return flags;
}

using ::ErrorText;

inline std::string Utf8(std::u16string_view text) {
    std::string out;
    AppendUtf16ToUtf8(text, out);
    return out;
}

inline std::u16string Utf16(std::string_view text) {
    std::u16string out;
    AppendUtf8ToUtf16(text, out);
    return out;
}

// Reads the element of text the reader is moved to by `depth` EnterChildren calls, as the
// filters do: the class GetTypeNameForGMLGeometry names, created and read by the serializer.
inline HRESULT ReadAt(const std::u16string& text, int depth, const Settings& s,
                      ComPtr<IGmlGeometry>* out, const OLECHAR* className = nullptr);

// Reads the root element of text as the filters do: the class GetTypeNameForGMLGeometry names,
// created and read by the serializer.
inline HRESULT ReadAt(const std::u16string& text, int depth, const Settings& s,
                      ComPtr<IGmlGeometry>* out, const OLECHAR* className) {
    ComPtr<IXMLTextStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    stream->SetText(text.c_str());
    ComPtr<IXMLReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    HRESULT hr = reader->Load(stream.Get());
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return hr;
    // Depth 0 stays on the root element. A document from WriteAll needs 2: from wrapper into the
    // property element, then into the geometry.
    for (int i = 0; i < depth; ++i) EXPECT_EQ(reader->EnterChildren(), S_OK);
    BString local;
    reader->get_LocalName(local.Put());
    // A caller that passes className skips the lookup by element name and can force a class.
    if (!className) className = GMLUtils::GetTypeNameForGMLGeometry(local.Get(), nullptr);
    ComPtr<IXMLSerializer> serializer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
    auto context = Context(s);
    auto flags = Flags(s);
    ComPtr<IUnknown> object;
    // The type is named in c_xml_ns_gml for every document, including those whose elements are in
    // the GML 3.2 namespace.
    hr = serializer->ReadObject(reader.Get(), context.Get(), flags.Get(), c_xml_ns_gml, className,
                                object.Put());
    // out may be null when a test wants only the result code, and it is left untouched when
    // reading fails.
    if (SUCCEEDED(hr) && out) {
        EXPECT_EQ(object->QueryInterface(IidOf<IGmlGeometry>(), out->PutVoid()), S_OK);
    }
    return hr;
}

using geometry_test::Wkt;

// A platform geometry from WKT, in the system of an EPSG code (none for 0).
inline ComPtr<IGeometry> FromWkt(const char* wkt, LONG epsg) {
    OGRGeometry* ogr = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &ogr), OGRERR_NONE) << wkt;
    // createFromWkt leaves the new geometry to the caller; hold destroys it after the conversion
    // below. Pass only WKT that OGR can parse, since the pointer is used in any case.
    OGRGeometryUniquePtr hold(ogr);
    ComPtr<ISpatialReference> sr;
    if (epsg > 0) {
        EXPECT_EQ(ogr_bridge::SpatialReferenceFromEpsg(epsg, sr.Put()), S_OK);
    }
    ComPtr<IGeometry> g;
    EXPECT_EQ(ogr_bridge::GeometryFromOgr(*ogr, sr.Get(), g.Put()), S_OK) << wkt;
    return g;
}

// Takes coordinates x first whatever the system, so for 4326 longitude comes before latitude. With
// epsg 0 the envelope has no spatial reference.
inline ComPtr<IGeometry> Envelope(double xmin, double ymin, double xmax, double ymax, LONG epsg) {
    ComPtr<IEnvelope> e;
    EXPECT_EQ(KwCreateInstance(CLSID_EnvelopeGeometry, e), S_OK);
    e->PutCoords(xmin, ymin, xmax, ymax);
    if (epsg > 0) {
        ComPtr<ISpatialReference> sr;
        EXPECT_EQ(ogr_bridge::SpatialReferenceFromEpsg(epsg, sr.Put()), S_OK);
        e->putref_SpatialReference(sr.Get());
    }
    return e.As<IGeometry>();
}

// Returns 0 for a null geometry, a failed call and a geometry without a system alike, so 0 matches
// the "none" of FromWkt.
inline LONG SrsCode(IGeometry* g) {
    ComPtr<ISpatialReference> sr;
    if (!g || FAILED(g->get_SpatialReference(sr.Put())) || !sr) return 0;
    LONG code = 0;
    sr->get_FactoryCode(&code);
    return code;
}

inline HRESULT Read(const std::u16string& text, const Settings& s, ComPtr<IGmlGeometry>* out,
                    const OLECHAR* className = nullptr) {
    return ReadAt(text, 0, s, out, className);
}

// The pointer is not owned: the caller keeps the object alive until WriteAll returns.
struct Item {
    IUnknown* object;
    const OLECHAR* property;  // element of the wrapper that holds it
};

// Writes the objects into property elements of a wrapper element that declares the GML
// namespace (when given), and returns the UTF-8 text of the whole document. *result gets the
// first failure.
inline std::string WriteAll(const std::vector<Item>& items, const Settings& s, const OLECHAR* gmlNs,
                            HRESULT* result = nullptr) {
    ComPtr<IXMLStringStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
    ComPtr<IXMLWriter> writer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
    writer->SetOutput(stream.Get());
    ComPtr<IXMLNamespaces> namespaces;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlNamespaces, namespaces), S_OK);
    // Without gmlNs the prefix is not in scope, and the geometry has to declare the namespace on
    // its own element.
    if (gmlNs) namespaces->Add(u"gml", gmlNs);
    // The prefix is left to the writer. Inner in the write tests expects ns1 for urn:test, so a
    // change to the names or the order of declarations here can break its pattern.
    writer->StartElement(u"wrapper", u"urn:test", nullptr, namespaces.Get(), VARIANT_FALSE);
    ComPtr<IXMLSerializer> serializer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
    auto context = Context(s);
    auto flags = Flags(s);
    HRESULT first = S_OK;
    // Context, flags and serializer are shared by all items, so one call writes them all under the
    // same settings.
    for (const Item& item : items) {
        writer->StartElement(item.property, u"urn:test", nullptr, nullptr, VARIANT_FALSE);
        HRESULT hr = serializer->WriteObject(writer.Get(), context.Get(), flags.Get(), nullptr,
                                             nullptr, item.object);
        // A failure does not end the loop. Only the first code is kept: S_OK, E_FAIL, E_POINTER
        // gives E_FAIL. The property element is closed either way, which keeps the tags balanced.
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        writer->EndElement();
    }
    if (result) *result = first;
    writer->EndElement();
    const BYTE* data = nullptr;
    ULONG size = 0;
    stream->GetContent(&data, &size);
    // The bytes are copied while stream still exists. A null data pointer gives an empty string,
    // whatever size says.
    return std::string(reinterpret_cast<const char*>(data), data ? size : 0);
}

// The one-object form of WriteAll. The property element is g unless the caller names another; the
// schema's b for envelopes has to be asked for.
inline std::string Write(IUnknown* object, const Settings& s, const OLECHAR* gmlNs,
                         HRESULT* result = nullptr, const OLECHAR* property = u"g") {
    return WriteAll({{object, property}}, s, gmlNs, result);
}

}  // namespace gmltest
