// Shared pieces of the GML element readers: the namespaces and the child walk.
#pragma once

#include "geometry/all.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "xml/xml_reader.h"

inline constexpr std::u16string_view kGml32Namespace = u"http://www.opengis.net/gml/3.2";
inline constexpr std::u16string_view kGml212Namespace = u"http://www.opengis.net/gml";

inline bool isGml32(IXMLReader* reader, std::u16string_view localName) {
    return isElement(reader, kGml32Namespace, localName);
}

// Visits the child elements in document order with the reader on each; visit answers true to end
// the walk. The reader stands on the element again afterwards.
template <class Visit>
void walkChildren(IXMLReader* reader, Visit&& visit) {
    const long count = countChildElements(reader);
    if (count <= 0) return;
    if (FAILED(reader->EnterChildren())) {
        reader->BackToParent();
        return;
    }
    for (long i = 0; i < count; ++i) {
        if (visit()) break;
        if (i + 1 < count && FAILED(reader->NextSibling())) break;
    }
    reader->BackToParent();
}

// Marks a result Z-aware when it offers that.
template <class T>
void markZAware(const ComPtr<T>& geometry) {
    ComPtr<IZAware> zAware;
    if (geometry && SUCCEEDED(geometry.As(zAware))) zAware->put_ZAware(VARIANT_TRUE);
}

// Appends a point at the end of a point collection (multipoint, path, ring).
template <class T>
void appendPoint(const ComPtr<T>& target, IPoint* point) {
    ComPtr<IPointCollection> points;
    if (target && point && SUCCEEDED(target.As(points))) points->AddPoint(point, nullptr, nullptr);
}

template <class T>
LONG pointCount(const ComPtr<T>& source) {
    ComPtr<IPointCollection> points;
    LONG count = 0;
    if (source && SUCCEEDED(source.As(points))) points->get_PointCount(&count);
    return count;
}

// Appends every point of source to target, in order.
template <class T, class U>
void appendPoints(const ComPtr<T>& target, const ComPtr<U>& source) {
    ComPtr<IPointCollection> from;
    if (!source || FAILED(source.As(from))) return;
    LONG count = 0;
    from->get_PointCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPoint> point;
        if (SUCCEEDED(from->get_Point(i, point.Put()))) appendPoint(target, point.Get());
    }
}
