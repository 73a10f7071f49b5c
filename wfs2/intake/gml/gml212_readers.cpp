// GML 2.1.2 geometries: the top-level dispatch, the simple geometries with their members and
// boundaries, and the aggregates.
#include "com/factory.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// The unnamed namespace gives this file its own copy, so it does not clash at link time with the
// function of the same name beside the position readers.
bool IsGml212(IXMLReader* reader, std::u16string_view localName) {
    return isElement(reader, kGml212Namespace, localName);
}

// Turns a typed result into the IGeometry that the dispatch returns. The QueryInterface behind As
// decides the outcome: if the object does not offer IGeometry, this returns false even though the
// reader succeeded.
template <class T>
bool Hand(const ComPtr<T>& result, ComPtr<IGeometry>& geometry) {
    geometry.Reset();
    return result && SUCCEEDED(result.As(geometry)) && geometry;
}

// Counts rings or paths through IGeometryCollection. A null geometry or one without that interface
// counts as 0, so callers can treat "nothing was added" and "cannot hold parts" alike.
template <class T>
LONG PartCount(const ComPtr<T>& geometry) {
    ComPtr<IGeometryCollection> parts;
    LONG count = 0;
    if (geometry && SUCCEEDED(geometry.As(parts))) parts->get_GeometryCount(&count);
    return count;
}

// Adds nothing when either side is null or lacks the needed interface, and reports no error.
// Callers that must know whether something arrived ask PartCount afterwards.
template <class T, class Part>
void AddPart(const ComPtr<T>& target, const ComPtr<Part>& part) {
    ComPtr<IGeometryCollection> parts;
    ComPtr<IGeometry> asGeometry;
    if (target && part && SUCCEEDED(target.As(parts)) && SUCCEEDED(part.As(asGeometry)))
        parts->AddGeometry(asGeometry.Get(), nullptr, nullptr);
}

template <class T>
void AddElement(const ComPtr<IGeometryArray>& target, const ComPtr<T>& element) {
    ComPtr<IGeometry> asGeometry;
    if (target && element && SUCCEEDED(element.As(asGeometry))) target->Add(asGeometry.Get());
}

// A null array counts as 0, as does one whose get_Count fails without writing, because count
// starts at 0.
LONG CountOf(const ComPtr<IGeometryArray>& array) {
    LONG count = 0;
    if (array) array->get_Count(&count);
    return count;
}

}  // namespace

// Tries one reader after another on the current element. Each reader checks the element name
// first, so at most one does real work, and an element whose own reader fails falls through the
// rest to the final false. The braces end the life of each unused result before the next attempt.
// LineString and LinearRing yield only a part, a path or a ring, and are wrapped here in a
// polyline or polygon.
bool GmlParser::readGML212(IXMLReader* reader, long code, long dimension,
                           ComPtr<IGeometry>& geometry) {
    geometry.Reset();
    if (!reader) return false;
    {
        ComPtr<IPoint> point;
        if (readGML212_Point(reader, code, dimension, point)) return Hand(point, geometry);
    }
    {
        ComPtr<IPath> path;
        if (readGML212_LineString(reader, code, dimension, path)) {
            ComPtr<IPolyline> polyline;
            if (FAILED(KwCreateInstance(CLSID_PolylineGeometry, polyline)) || !polyline)
                return false;
            // The wrapper is a new object, so it needs the output spatial reference set on it even
            // though the path inside already has one.
            polyline->putref_SpatialReference(m_outputSR.Get());
            AddPart(polyline, path);
            return Hand(polyline, geometry);
        }
    }
    {
        ComPtr<IRing> ring;
        if (readGML212_LinearRing(reader, code, dimension, ring)) {
            ComPtr<IPolygon> polygon;
            if (FAILED(KwCreateInstance(CLSID_PolygonGeometry, polygon)) || !polygon) return false;
            polygon->putref_SpatialReference(m_outputSR.Get());
            AddPart(polygon, ring);
            return Hand(polygon, geometry);
        }
    }
    {
        ComPtr<IPolygon> polygon;
        if (readGML212_Polygon(reader, code, dimension, polygon)) return Hand(polygon, geometry);
    }
    {
        ComPtr<IEnvelope> envelope;
        // Both elements yield an IEnvelope. Envelope is tried only when Box returns false, and it
        // resets the same variable on entry, so nothing is left over from the first attempt.
        if (readGML212_Box(reader, code, dimension, envelope) ||
            readGML212_Envelope(reader, code, dimension, envelope))
            return Hand(envelope, geometry);
    }
    {
        ComPtr<IGeometryArray> members;
        if (readGML212_MultiGeometry(reader, code, dimension, members))
            return Hand(members, geometry);
    }
    {
        ComPtr<IMultipoint> multipoint;
        if (readGML212_MultiPoint(reader, code, dimension, multipoint))
            return Hand(multipoint, geometry);
    }
    {
        ComPtr<IPolyline> polyline;
        if (readGML212_MultiLineString(reader, code, dimension, polyline))
            return Hand(polyline, geometry);
    }
    {
        ComPtr<IGeometryArray> polygons;
        if (readGML212_MultiPolygon(reader, code, dimension, polygons))
            return Hand(polygons, geometry);
    }
    return false;
}

// Takes a single point from the first child that gives one. Later children are not read.
bool GmlParser::readGML212_Point(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IPoint>& point) {
    point.Reset();
    if (!IsGml212(reader, u"Point")) return false;
    readSrsAttributes(reader, code, dimension);
    walkChildren(reader, [&] {
        ComPtr<IMultipoint> points;
        if (readGML212_coordinates(reader, code, dimension, points)) {
            ComPtr<IPointCollection> collection;
            // Index 0 exists because readGML212_coordinates returns true only for a non-empty
            // multipoint. When the text holds several points, as in 1,2 3,4, the first one, (1,
            // 2), becomes the Point.
            if (SUCCEEDED(points.As(collection))) collection->get_Point(0, point.Put());
        } else {
            readGML212_coord(reader, code, dimension, point);
        }
        // The walk has to stop once point is set: readGML212_coord resets its output on entry, so
        // offering it one more child would wipe the point already found.
        return static_cast<bool>(point);
    });
    return static_cast<bool>(point);
}

namespace {

// The points of coord and coordinates children, in document order, into a path or ring.
template <class Parser, class T>
void ReadPointChildren(Parser& parser, IXMLReader* reader, long code, long dimension,
                       const ComPtr<T>& target) {
    // Both branches return false, so all children are visited and coord and coordinates elements
    // may be mixed. A coord of (0, 0) followed by coordinates 1,1 2,2 gives three points in that
    // order.
    walkChildren(reader, [&] {
        ComPtr<IPoint> point;
        if (parser.readGML212_coord(reader, code, dimension, point)) {
            appendPoint(target, point.Get());
            return false;
        }
        ComPtr<IMultipoint> points;
        if (parser.readGML212_coordinates(reader, code, dimension, points))
            appendPoints(target, points);
        return false;
    });
}

}  // namespace

// The path is built in a local and moved to the output only when it holds at least one point, so
// on failure the caller sees null and not an empty path.
bool GmlParser::readGML212_LineString(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IPath>& path) {
    path.Reset();
    if (!IsGml212(reader, u"LineString")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPath> made;
    if (FAILED(KwCreateInstance(CLSID_PathGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    ReadPointChildren(*this, reader, code, dimension, made);
    if (pointCount(made) <= 0) return false;
    // This dimension is the one in force after readSrsAttributes. It is a by-value parameter, so a
    // change made for this element reaches its children but not its siblings.
    if (dimension == 3) markZAware(made);
    path = std::move(made);
    return true;
}

// Same course as readGML212_LineString, with a minimum size and a closing step added. The outcome
// is a bare ring; the polygon around it is made by the caller.
bool GmlParser::readGML212_LinearRing(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IRing>& ring) {
    ring.Reset();
    if (!IsGml212(reader, u"LinearRing")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IRing> made;
    if (FAILED(KwCreateInstance(CLSID_RingGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    ReadPointChildren(*this, reader, code, dimension, made);
    // The count is taken before Close, so three open points such as 0,0 10,0 10,10 are enough, and
    // closing then adds 0,0 as the fourth. Two points are refused with a message, unlike an
    // element of another name, which is refused silently.
    if (pointCount(made) < 3) {
        m_messages.push_back(
            u"\nGmlParser.readGML212_LinearRing: Ring should consist of 3 points - ignore ring.");
        return false;
    }
    // An open ring would reach the store as a broken boundary; closing adds the first point
    // again only when the last one differs.
    made->Close();
    if (dimension == 3) markZAware(made);
    ring = std::move(made);
    return true;
}

namespace {

// A boundary element: its first LinearRing that reads.
template <class Parser>
bool ReadBoundary(Parser& parser, IXMLReader* reader, long code, long dimension,
                  ComPtr<IRing>& ring) {
    parser.readSrsAttributes(reader, code, dimension);
    // The result of readGML212_LinearRing is passed straight to the walk, so the first ring that
    // reads ends it. Going on would reset ring at the next child, whatever that child is.
    walkChildren(reader,
                 [&] { return parser.readGML212_LinearRing(reader, code, dimension, ring); });
    return static_cast<bool>(ring);
}

}  // namespace

// This and readGML212_innerBoundaryIs differ only in the element name they accept; ReadBoundary
// does the reading for both.
bool GmlParser::readGML212_outerBoundaryIs(IXMLReader* reader, long code, long dimension,
                                           ComPtr<IRing>& ring) {
    ring.Reset();
    if (!IsGml212(reader, u"outerBoundaryIs")) return false;
    return ReadBoundary(*this, reader, code, dimension, ring);
}

bool GmlParser::readGML212_innerBoundaryIs(IXMLReader* reader, long code, long dimension,
                                           ComPtr<IRing>& ring) {
    ring.Reset();
    if (!IsGml212(reader, u"innerBoundaryIs")) return false;
    return ReadBoundary(*this, reader, code, dimension, ring);
}

// Collects the rings of outer and inner boundaries into one polygon in document order. A boundary
// without a readable ring adds nothing, and a polygon left with no ring at all is refused.
bool GmlParser::readGML212_Polygon(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IPolygon>& polygon) {
    polygon.Reset();
    if (!IsGml212(reader, u"Polygon")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPolygon> made;
    if (FAILED(KwCreateInstance(CLSID_PolygonGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        ComPtr<IRing> ring;
        // The two readers share one variable: when the outer one declines, the inner one starts by
        // resetting it.
        if (readGML212_outerBoundaryIs(reader, code, dimension, ring) ||
            readGML212_innerBoundaryIs(reader, code, dimension, ring))
            AddPart(made, ring);
        return false;
    });
    if (PartCount(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    polygon = std::move(made);
    return true;
}

// The member elements are thin wrappers: each returns the first child geometry that reads and then
// stops, because the inner reader resets its output on every call. One pointMember therefore gives
// at most one point.
bool GmlParser::readGML212_pointMember(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPoint>& point) {
    point.Reset();
    if (!IsGml212(reader, u"pointMember")) return false;
    readSrsAttributes(reader, code, dimension);
    walkChildren(reader, [&] { return readGML212_Point(reader, code, dimension, point); });
    return static_cast<bool>(point);
}

bool GmlParser::readGML212_lineStringMember(IXMLReader* reader, long code, long dimension,
                                            ComPtr<IPath>& path) {
    path.Reset();
    if (!IsGml212(reader, u"lineStringMember")) return false;
    readSrsAttributes(reader, code, dimension);
    walkChildren(reader, [&] { return readGML212_LineString(reader, code, dimension, path); });
    return static_cast<bool>(path);
}

bool GmlParser::readGML212_polygonMember(IXMLReader* reader, long code, long dimension,
                                         ComPtr<IPolygon>& polygon) {
    polygon.Reset();
    if (!IsGml212(reader, u"polygonMember")) return false;
    readSrsAttributes(reader, code, dimension);
    walkChildren(reader, [&] { return readGML212_Polygon(reader, code, dimension, polygon); });
    return static_cast<bool>(polygon);
}

// Unlike the member readers, the aggregates always return false from the walk, so every member is
// visited. A member that does not read is passed over, and the call fails only if none is left.
bool GmlParser::readGML212_MultiPoint(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IMultipoint>& multipoint) {
    multipoint.Reset();
    if (!IsGml212(reader, u"MultiPoint")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IMultipoint> made;
    if (FAILED(KwCreateInstance(CLSID_MultipointGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        ComPtr<IPoint> point;
        if (readGML212_pointMember(reader, code, dimension, point)) appendPoint(made, point.Get());
        return false;
    });
    if (pointCount(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    multipoint = std::move(made);
    return true;
}

// All lines become paths of a single polyline, so three lineStringMember elements give one
// geometry with three parts and not three geometries.
bool GmlParser::readGML212_MultiLineString(IXMLReader* reader, long code, long dimension,
                                           ComPtr<IPolyline>& polyline) {
    polyline.Reset();
    if (!IsGml212(reader, u"MultiLineString")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPolyline> made;
    if (FAILED(KwCreateInstance(CLSID_PolylineGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        ComPtr<IPath> path;
        if (readGML212_lineStringMember(reader, code, dimension, path)) AddPart(made, path);
        return false;
    });
    if (PartCount(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    polyline = std::move(made);
    return true;
}

// Polygons stay separate elements of an array instead of being merged into one polygon, so the
// rings of one cannot be mistaken for holes in another.
bool GmlParser::readGML212_MultiPolygon(IXMLReader* reader, long code, long dimension,
                                        ComPtr<IGeometryArray>& polygons) {
    polygons.Reset();
    if (!IsGml212(reader, u"MultiPolygon")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    // No spatial reference is set on the array itself; each polygon received one in
    // readGML212_Polygon.
    walkChildren(reader, [&] {
        ComPtr<IPolygon> polygon;
        if (readGML212_polygonMember(reader, code, dimension, polygon)) AddElement(made, polygon);
        return false;
    });
    if (CountOf(made) <= 0) return false;
    polygons = std::move(made);
    return true;
}

// Returns an array even for a single geometry, because the child may itself be an aggregate.
// Arrays from MultiPolygon and MultiGeometry are appended element by element, while a MultiPoint
// or MultiLineString goes in as one element. The walk does not stop at the first hit, so several
// geometries inside one geometryMember are all collected.
bool GmlParser::readGML212_geometryMember(IXMLReader* reader, long code, long dimension,
                                          ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!IsGml212(reader, u"geometryMember")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        {
            ComPtr<IPoint> point;
            if (readGML212_Point(reader, code, dimension, point)) {
                AddElement(made, point);
                return false;
            }
        }
        {
            ComPtr<IGeometryArray> members;
            if (readGML212_MultiPolygon(reader, code, dimension, members)) {
                appendArray(members.Get(), made.Get());
                return false;
            }
        }
        {
            ComPtr<IRing> ring;
            // Here a ring is stored as it is, and so is the path of a LineString further down. The
            // top-level dispatch is the place that wraps these two, so users of the array must
            // expect bare rings and paths.
            if (readGML212_LinearRing(reader, code, dimension, ring)) {
                AddElement(made, ring);
                return false;
            }
        }
        {
            ComPtr<IGeometryArray> members;
            // The recursion runs from here through readGML212_MultiGeometry back to
            // readGML212_geometryMember, one round for each level of nesting in the document.
            if (readGML212_MultiGeometry(reader, code, dimension, members)) {
                appendArray(members.Get(), made.Get());
                return false;
            }
        }
        {
            ComPtr<IMultipoint> multipoint;
            if (readGML212_MultiPoint(reader, code, dimension, multipoint)) {
                AddElement(made, multipoint);
                return false;
            }
        }
        {
            ComPtr<IPolygon> polygon;
            if (readGML212_Polygon(reader, code, dimension, polygon)) {
                AddElement(made, polygon);
                return false;
            }
        }
        {
            ComPtr<IPolyline> polyline;
            if (readGML212_MultiLineString(reader, code, dimension, polyline)) {
                AddElement(made, polyline);
                return false;
            }
        }
        ComPtr<IPath> path;
        if (readGML212_LineString(reader, code, dimension, path)) AddElement(made, path);
        return false;
    });
    if (CountOf(made) <= 0) return false;
    geometries = std::move(made);
    return true;
}

// Accepts the general geometryMember as well as the typed members, in any mix. The result is flat:
// a pointMember next to a geometryMember holding a MultiPolygon of two polygons gives three
// elements, with no array inside the array.
bool GmlParser::readGML212_MultiGeometry(IXMLReader* reader, long code, long dimension,
                                         ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!IsGml212(reader, u"MultiGeometry")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        {
            ComPtr<IGeometryArray> members;
            if (readGML212_geometryMember(reader, code, dimension, members)) {
                appendArray(members.Get(), made.Get());
                return false;
            }
        }
        {
            ComPtr<IPoint> point;
            if (readGML212_pointMember(reader, code, dimension, point)) {
                AddElement(made, point);
                return false;
            }
        }
        {
            ComPtr<IPath> path;
            if (readGML212_lineStringMember(reader, code, dimension, path)) {
                AddElement(made, path);
                return false;
            }
        }
        ComPtr<IPolygon> polygon;
        if (readGML212_polygonMember(reader, code, dimension, polygon)) AddElement(made, polygon);
        return false;
    });
    // An aggregate with no readable member is a failure, which also keeps an empty nested
    // MultiGeometry from adding anything to its parent.
    if (CountOf(made) <= 0) return false;
    geometries = std::move(made);
    return true;
}
