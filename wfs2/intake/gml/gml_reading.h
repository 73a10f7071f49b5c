// Shared pieces of the GML element readers: the namespaces and the child walk.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "core/bstring.h"
#include "core/request_deadline.h"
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
        // A request past its time limit stops here; its operation answers with the report.
        if (RequestDeadlinePassed() || visit()) break;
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

inline bool IsGmlSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The whole text, white space around it aside, as one finite number.
inline bool ReadGmlNumber(std::u16string_view text, double& value) {
    while (!text.empty() && IsGmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsGmlSpace(text.back())) text.remove_suffix(1);
    char buffer[64];
    if (text.empty() || text.size() >= sizeof buffer) return false;
    size_t length = 0;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        buffer[length++] = static_cast<char>(c);
    }
    const char* first = buffer;
    const char* last = buffer + length;
    if (*first == '+') ++first;
    if (first == last || (*first != '-' && *first != '.' && (*first < '0' || *first > '9')))
        return false;  // keeps "inf" and "nan" out
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    return error == std::errc() && end == last && std::isfinite(value);
}

// The value of an unqualified attribute; false when the element has no such attribute.
inline bool FindGmlAttribute(IXMLAttributes* attributes, const char16_t* name, BString& value) {
    LONG index = -1;
    if (!attributes || FAILED(attributes->Find(name, nullptr, &index)) || index < 0) return false;
    return SUCCEEDED(attributes->get_Value(index, value.Put()));
}

// The first point of a point list; false when there is none.
inline bool FirstGmlPoint(const ComPtr<IMultipoint>& multipoint, ComPtr<IPoint>& point) {
    ComPtr<IPointCollection> points;
    if (!multipoint || FAILED(multipoint.As(points))) return false;
    return SUCCEEDED(points->get_Point(0, point.Put())) && point;
}

// The separators a coordinates element names for itself (cs, ts, decimal), so "1,5 2,5" with
// decimal="," reads as one position; the defaults stay where it names none.
inline void ReadCoordinateSeparators(IXMLReader* reader, std::u16string& cs, std::u16string& ts,
                                     char16_t& decimal) {
    ComPtr<IXMLAttributes> attributes;
    if (FAILED(reader->get_Attributes(attributes.Put())) || !attributes) return;
    BString value;
    if (FindGmlAttribute(attributes.Get(), u"cs", value) && !value.View().empty())
        cs = value.View();
    if (FindGmlAttribute(attributes.Get(), u"ts", value) && !value.View().empty())
        ts = value.View();
    if (FindGmlAttribute(attributes.Get(), u"decimal", value) && value.View().size() == 1)
        decimal = value.View()[0];
}

// The element's text through parseCoordinates, in the element's own context.
template <class Parser>
bool ReadTextPoints(Parser& parser, IXMLReader* reader, long code, long dimension,
                    ComPtr<IMultipoint>& multipoint) {
    parser.readSrsAttributes(reader, code, dimension);
    BString text;
    if (FAILED(reader->get_Text(text.Put()))) return false;
    return parser.parseCoordinates(text.View(), code, dimension, multipoint);
}
