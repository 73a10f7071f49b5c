// Entry of the GML reader and the GML 3.2 top-level dispatch, with the readers that only
// recognise what the parser does not build.
#include "com/factory.h"
#include "core/bstring.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// Offers an element to one reader after another until one accepts it, GML 3.2 kinds first and GML
// 2.1.2 second, and passes the result on as an IUnknown. readGML starts the search with the output
// code and dimension as context and adds a message when nothing came out. Hand turns a typed
// result into the generic one and Narrow turns that into an IGeometry, which fails for an array.
// m_badCoordinates spans the whole read: it is cleared at the start and checked again before the
// result leaves.
template <class T>
bool Hand(const ComPtr<T>& result, ComPtr<IUnknown>& out) {
    out.Reset();
    return result && SUCCEEDED(result.As(out)) && out;
}

// The geometry of a result, or false (with nothing handed out) for an array.
bool Narrow(const ComPtr<IUnknown>& result, ComPtr<IGeometry>& geometry) {
    geometry.Reset();
    return result && SUCCEEDED(result.As(geometry)) && geometry;
}

}  // namespace

bool GmlParser::readGML(IXMLReader* reader, ComPtr<IGeometry>& geometry) {
    ComPtr<IUnknown> result;
    // The return value can be ignored: a failed read leaves result null, which Narrow answers with
    // false.
    readGML(reader, result);
    return Narrow(result, geometry);
}

bool GmlParser::readGML(IXMLReader* reader, ComPtr<IUnknown>& result) {
    result.Reset();
    if (!reader) return false;
    // Cleared for each read, so that a text refused earlier on the same parser does not refuse
    // this geometry. m_messages is kept and goes on growing.
    m_badCoordinates = false;
    // The second test keeps the GML 2.1.2 readers away from an element whose coordinates were
    // already refused.
    if (!readGML321(reader, m_outputFactoryCode, m_outputDimension, result) && !m_badCoordinates) {
        // The GML 2 aggregates give arrays, which the IGeometry dispatch cannot hand on; each
        // element is offered to exactly one reader so no message is given twice.
        ComPtr<IGeometryArray> members;
        if (isElement(reader, kGml212Namespace, u"MultiGeometry")) {
            if (readGML212_MultiGeometry(reader, m_outputFactoryCode, m_outputDimension, members))
                Hand(members, result);
        } else if (isElement(reader, kGml212Namespace, u"MultiPolygon")) {
            if (readGML212_MultiPolygon(reader, m_outputFactoryCode, m_outputDimension, members))
                Hand(members, result);
        } else {
            ComPtr<IGeometry> geometry;
            if (readGML212(reader, m_outputFactoryCode, m_outputDimension, geometry))
                Hand(geometry, result);
        }
    }
    // A refused coordinate text anywhere refuses the whole geometry.
    if (m_badCoordinates) result.Reset();
    // Reached for an unknown element and for a refused one alike, so this message can follow a
    // more specific one from a reader.
    if (!result) {
        BString uri, name;
        reader->get_NamespaceURI(uri.Put());
        reader->get_LocalName(name.Put());
        m_messages.push_back(u"\nGmlParser.readGML: The geometry '{" + std::u16string(uri.View()) +
                             u"}:" + std::u16string(name.View()) + u"' was not recognized.");
    }
    return static_cast<bool>(result);
}

bool GmlParser::readGML321(IXMLReader* reader, long code, long dimension,
                           ComPtr<IGeometry>& geometry) {
    ComPtr<IUnknown> result;
    readGML321(reader, code, dimension, result);
    return Narrow(result, geometry);
}

bool GmlParser::readGML321(IXMLReader* reader, long code, long dimension,
                           ComPtr<IUnknown>& geometry) {
    // Cleared first, so each way out that finds no reader leaves nothing from an earlier call.
    geometry.Reset();
    {
        ComPtr<IPoint> point;
        // Once a reader accepts, its block decides the outcome: if it gave no usable object, Hand
        // returns false and the readers below are not tried.
        if (readGML321_Point(reader, code, dimension, point)) return Hand(point, geometry);
    }
    {
        ComPtr<IPath> path;
        if (readGML321_LineString(reader, code, dimension, path)) {
            // The bare path becomes the single part of a new polyline, so a LineString comes out
            // as the same kind of geometry as the curves below.
            ComPtr<IGeometryCollection> polyline;
            if (FAILED(KwCreateInstance(CLSID_PolylineGeometry, polyline)) || !polyline)
                return false;
            ComPtr<IGeometry> asGeometry;
            if (SUCCEEDED(polyline.As(asGeometry)))
                asGeometry->putref_SpatialReference(m_outputSR.Get());
            polyline->AddGeometry(path.Get(), nullptr, nullptr);
            return Hand(polyline, geometry);
        }
    }
    {
        ComPtr<IPathArray> paths;
        // The three readers share one array. The chain stops at the first that accepts, so a later
        // one cannot add to its paths.
        if (readGML321_Curve(reader, code, dimension, paths) ||
            readGML321_OrientableCurve(reader, code, dimension, paths) ||
            readGML321_CompositeCurve(reader, code, dimension, paths)) {
            ComPtr<IPolyline> polyline;
            pathsToPolyline(paths.Get(), polyline);
            return Hand(polyline, geometry);
        }
    }
    {
        ComPtr<IPolygon> polygon;
        if (readGML321_Polygon(reader, code, dimension, polygon)) return Hand(polygon, geometry);
    }
    {
        ComPtr<IGeometryArray> surfaces;
        if (readGML321_Surface(reader, code, dimension, surfaces) ||
            readGML321_OrientableSurface(reader, code, dimension, surfaces) ||
            readGML321_CompositeSurface(reader, code, dimension, surfaces))
            return Hand(surfaces, geometry);
    }
    // Called for the message: readGML321_NotImplemented returns false even on a match, so control
    // goes on to the readers below.
    if (readGML321_NotImplemented(reader, u"Solid", u"Solid") ||
        readGML321_NotImplemented(reader, u"CompositeSolid", u"CompositeSolid"))
        return false;
    {
        ComPtr<IMultipoint> multipoint;
        if (readGML321_MultiPoint(reader, code, dimension, multipoint))
            return Hand(multipoint, geometry);
    }
    {
        ComPtr<IPolyline> polyline;
        if (readGML321_MultiCurve(reader, code, dimension, polyline))
            return Hand(polyline, geometry);
    }
    {
        ComPtr<IGeometryArray> surfaces;
        if (readGML321_MultiSurface(reader, code, dimension, surfaces))
            return Hand(surfaces, geometry);
    }
    if (readGML321_NotImplemented(reader, u"MultiSolid", u"MultiSolid")) return false;
    {
        ComPtr<IGeometryArray> members;
        if (readGML321_MultiGeometry(reader, code, dimension, members))
            return Hand(members, geometry);
    }
    {
        ComPtr<IEnvelope> envelope;
        if (readGML321_Envelope(reader, code, dimension, envelope)) return Hand(envelope, geometry);
    }
    return false;
}

// Notes a property element and still returns false, so the caller treats it as not consumed. One
// text names all five properties whichever was met, and the loop ends at the first match.
bool GmlParser::readGML321_CommonTags(IXMLReader* reader) {
    for (std::u16string_view name :
         {u"metaDataProperty", u"description", u"descriptionReference", u"identifier", u"name"}) {
        if (isGml32(reader, name)) {
            m_messages.push_back(
                u"\nGmlParser.readGML321_CommonTags: 'metaDataProperty', 'description', "
                u"'descriptionReference', 'identifier', 'name' not implemented - ignore.");
            break;
        }
    }
    return false;
}

// The element name is matched while the reader name goes into the message, so the two may differ.
bool GmlParser::readGML321_NotImplemented(IXMLReader* reader, std::u16string_view element,
                                          std::u16string_view readerName) {
    if (isGml32(reader, element))
        m_messages.push_back(u"\nGmlParser.readGML321_" + std::u16string(readerName) +
                             u": not implemented - ignore.");
    return false;
}
