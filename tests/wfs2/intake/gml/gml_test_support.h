// Snippets of GML for the reader tests: loading, and the coordinates of what was read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/factory.h"
#include "core/bstring.h"
#include "geometry/all.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

namespace gmltest {

inline constexpr const char16_t* kGml32 = u"http://www.opengis.net/gml/3.2";

// The snippet, with the gml prefix bound to GML 3.2, with the reader on its root element.
inline ComPtr<IXMLReader> Load(const std::u16string& snippet) {
    std::u16string text = snippet;
    // Starting at index 1 skips the "<", so the first blank, "/" or ">" ends the root element's
    // name. In "<gml:Solid/>" that is index 10, which gives "<gml:Solid xmlns:gml=.../>".
    const size_t space = text.find_first_of(u" />", 1);
    // A snippet that binds gml itself, such as a GML 3.1.1 one, is left alone: a second
    // declaration on the same element would not be well-formed XML.
    if (text.find(u"xmlns:gml=") == std::u16string::npos && space != std::u16string::npos)
        text.insert(space, u" xmlns:gml=\"http://www.opengis.net/gml/3.2\"");
    ComPtr<IXMLTextStream> stream;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. A
    // failure here is recorded and the next lines still run.
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    stream->SetText(text.c_str());
    ComPtr<IXMLReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    EXPECT_EQ(reader->Load(stream.Get()), S_OK) << std::string(text.begin(), text.end());
    return reader;
}

struct XYZ {
    double x = 0, y = 0, z = 0;
};

inline XYZ CoordsOf(IPoint* point) {
    XYZ c;
    if (point) {
        // The results are not checked, so a coordinate that its getter leaves unwritten stays 0.
        point->get_X(&c.x);
        point->get_Y(&c.y);
        point->get_Z(&c.z);
    }
    return c;
}

// Every point of a point collection, or the point itself.
template <class T>
std::vector<XYZ> PointsOf(const ComPtr<T>& geometry) {
    std::vector<XYZ> out;
    if (!geometry) return out;
    ComPtr<IPoint> point;
    // A single point becomes a list of one, so callers can index points[0] whatever kind of
    // geometry they hold. A null geometry, or one with neither interface, gives an empty list.
    if (SUCCEEDED(geometry.As(point))) return {CoordsOf(point.Get())};
    ComPtr<IPointCollection> points;
    if (FAILED(geometry.As(points))) return out;
    LONG count = 0;
    points->get_PointCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPoint> p;
        points->get_Point(i, p.Put());
        out.push_back(CoordsOf(p.Get()));
    }
    return out;
}

// The points of each part of a polyline.
inline std::vector<std::vector<XYZ>> PartsOf(const ComPtr<IGeometry>& geometry) {
    std::vector<std::vector<XYZ>> out;
    ComPtr<IGeometryCollection> parts;
    if (!geometry || FAILED(geometry.As(parts))) return out;
    LONG count = 0;
    parts->get_GeometryCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> part;
        parts->get_Geometry(i, part.Put());
        out.push_back(PointsOf(part));
    }
    return out;
}

template <class T>
bool IsZAware(const ComPtr<T>& geometry) {
    ComPtr<IZAware> zAware;
    VARIANT_BOOL aware = VARIANT_FALSE;
    if (geometry && SUCCEEDED(geometry.As(zAware))) zAware->get_ZAware(&aware);
    return aware != VARIANT_FALSE;
}

// Gives -1 for a null geometry or one without a spatial reference, which differs from the 0 that
// the case tables use for "refused".
template <class T>
LONG CodeOf(const ComPtr<T>& geometry) {
    ComPtr<IGeometry> asGeometry;
    ComPtr<ISpatialReference> sr;
    LONG code = -1;
    if (geometry && SUCCEEDED(geometry.As(asGeometry)) &&
        SUCCEEDED(asGeometry->get_SpatialReference(sr.Put())) && sr)
        sr->get_FactoryCode(&code);
    return code;
}

inline std::u16string NameOf(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    return std::u16string(name.View());
}

// For trace output only: each non-ASCII code unit becomes "?", so a surrogate pair gives two.
inline std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

inline std::string Joined(const std::vector<std::u16string>& messages) {
    std::string out;
    for (const auto& m : messages) out += Narrow(m);
    return out;
}

}  // namespace gmltest
