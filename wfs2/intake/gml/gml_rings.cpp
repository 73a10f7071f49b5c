// GML 3.2 rings and polygon boundaries, and the members of a multi-geometry.
#include <cmath>

#include "com/factory.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// Exact comparison without tolerance. Two points at (1, 2) without Z are the same, but one without
// Z and one with Z 0 differ. Both pointers must be non-null.
bool SamePosition(IPoint* a, IPoint* b) {
    double ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0;
    a->get_X(&ax);
    a->get_Y(&ay);
    a->get_Z(&az);
    b->get_X(&bx);
    b->get_Y(&by);
    b->get_Z(&bz);
    // Z of a point without Z is NaN, which equals nothing.
    return ax == bx && ay == by && (az == bz || (std::isnan(az) && std::isnan(bz)));
}

}  // namespace

// Shared by exterior and interior, which differ only in the element name. An SRS given on the
// boundary applies to the ring inside unless that ring names its own.
bool GmlParser::readRingBoundary(IXMLReader* reader, std::u16string_view element, long code,
                                 long dimension, ComPtr<IRing>& ring) {
    ring.Reset();
    if (!isGml32(reader, element)) return false;
    readSrsAttributes(reader, code, dimension);
    walkChildren(reader, [&] {
        // The first ring read ends the walk. The short circuit also protects the result, because
        // readGML321_Ring resets ring on entry and would wipe out what LinearRing had just
        // delivered.
        return readGML321_LinearRing(reader, code, dimension, ring) ||
               readGML321_Ring(reader, code, dimension, ring);
    });
    return static_cast<bool>(ring);
}

bool GmlParser::readGML321_exterior(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IRing>& ring) {
    return readRingBoundary(reader, u"exterior", code, dimension, ring);
}

bool GmlParser::readGML321_interior(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IRing>& ring) {
    return readRingBoundary(reader, u"interior", code, dimension, ring);
}

// Collects the points of all children in document order, whichever form they come in, and hands
// the ring over only when it has enough of them.
bool GmlParser::readGML321_LinearRing(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IRing>& ring) {
    ring.Reset();
    if (!isGml32(reader, u"LinearRing")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IRing> made;
    if (FAILED(KwCreateInstance(CLSID_RingGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        ComPtr<IPoint> point;
        // Each reader answers false on a foreign element, so the chain finds the right one by
        // trying. Returning false to the walk after a match means "go on to the next child", not
        // failure.
        if (readGML321_pos(reader, code, dimension, point) ||
            readGML321_pointProperty(reader, code, dimension, point) ||
            readGML321_pointRep(reader, code, dimension, point)) {
            appendPoint(made, point.Get());
            return false;
        }
        ComPtr<IMultipoint> points;
        // A list adds all its points, so a ring may mix single positions and lists. A child that
        // yields nothing adds nothing, and the count below decides whether the rest is enough.
        if (readGML321_posList(reader, code, dimension, points) ||
            readGML321_coordinates(reader, code, dimension, points))
            appendPoints(made, points);
        return false;
    });
    // Two points or fewer give a message and no ring; the caller's pointer is still empty from the
    // reset above.
    if (pointCount(made) < 3) {
        m_messages.push_back(
            u"\nGmlParser.readGML321_LinearRing: Ring should consist of 3 points - ignore ring.");
        return false;
    }
    if (dimension == 3) markZAware(made);
    ring = std::move(made);
    return true;
}

// The members of a ring run one after the other around it, so all of their paths make the ring;
// a point shared by the end of one and the start of the next is taken once.
bool GmlParser::readGML321_Ring(IXMLReader* reader, long code, long dimension,
                                ComPtr<IRing>& ring) {
    ring.Reset();
    if (!isGml32(reader, u"Ring")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IRing> made;
    if (FAILED(KwCreateInstance(CLSID_RingGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    ComPtr<IPointCollection> target;
    // target is the point collection interface of the same ring object as made, so points added
    // through it land in the ring that is returned.
    if (FAILED(made.As(target))) return false;
    walkChildren(reader, [&] {
        ComPtr<IPathArray> paths;
        // Children other than a readable curveMember are passed over, and paths is only used after
        // a successful read.
        if (!readGML321_curveMember(reader, code, dimension, paths)) return false;
        LONG count = 0;
        paths->get_Count(&count);
        for (LONG p = 0; p < count; ++p) {
            ComPtr<IPath> path;
            ComPtr<IPointCollection> source;
            if (FAILED(paths->get_Element(p, path.Put())) || !path || FAILED(path.As(source)))
                continue;
            LONG points = 0;
            source->get_PointCount(&points);
            for (LONG i = 0; i < points; ++i) {
                ComPtr<IPoint> point;
                if (FAILED(source->get_Point(i, point.Put())) || !point) continue;
                LONG have = 0;
                target->get_PointCount(&have);
                // Only the first point of a path is compared, and only with the last point so far:
                // (0,0) (5,0) followed by (5,0) (5,5) gives (0,0) (5,0) (5,5). Repeats inside a
                // path stay, and so does a final point that returns to the start of the ring. The
                // test on have keeps the index from becoming -1 while the ring is empty.
                if (i == 0 && have > 0) {
                    ComPtr<IPoint> last;
                    if (SUCCEEDED(target->get_Point(have - 1, last.Put())) && last &&
                        SamePosition(last.Get(), point.Get()))
                        continue;
                }
                target->AddPoint(point.Get(), nullptr, nullptr);
            }
        }
        return false;
    });
    // Only a ring without points is refused here, and without a message.
    if (pointCount(made) <= 0) return false;
    ring = std::move(made);
    return true;
}

// Gathers the children into one flat array. Each child is tried against the readers in turn until
// one recognises it, and every branch returns false so that the walk goes on; this is why the same
// code serves an element with one member and one with many.
bool GmlParser::readGeometryMembers(IXMLReader* reader, std::u16string_view element, long code,
                                    long dimension, ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!isGml32(reader, element)) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    // Takes any geometry pointer and adds it through its IGeometry interface; a null one is
    // dropped, so callers need not test their result first.
    auto addOne = [&](const auto& item) {
        ComPtr<IGeometry> geometry;
        if (item && SUCCEEDED(item.As(geometry)) && geometry) made->Add(geometry.Get());
    };
    // Curve readers deliver an array of paths, which is joined into one polyline and so becomes a
    // single entry.
    auto addPolyline = [&](const ComPtr<IPathArray>& paths) {
        ComPtr<IPolyline> polyline;
        pathsToPolyline(paths.Get(), polyline);
        addOne(polyline);
    };
    walkChildren(reader, [&] {
        ComPtr<IPath> path;
        if (readGML321_LineString(reader, code, dimension, path)) {
            addOne(path);
            return false;
        }
        // A match ends the attempts for this child and adds nothing to the array; the members
        // after it are still read.
        if (readGML321_NotImplemented(reader, u"MultiSolid", u"MultiSolid") ||
            readGML321_NotImplemented(reader, u"Solid", u"Solid") ||
            readGML321_NotImplemented(reader, u"CompositeSolid", u"CompositeSolid") ||
            readGML321_NotImplemented(reader, u"Tin", u"Tin") ||
            readGML321_NotImplemented(reader, u"GeometricComplex", u"GeometricComplex"))
            return false;
        ComPtr<IPoint> point;
        if (readGML321_Point(reader, code, dimension, point)) {
            addOne(point);
            return false;
        }
        ComPtr<IGeometryArray> members;
        // Readers that deliver an array have its elements appended one by one, so a member with
        // two surfaces adds two entries rather than a nested array.
        if (readGML321_OrientableSurface(reader, code, dimension, members)) {
            appendArray(members.Get(), made.Get());
            return false;
        }
        ComPtr<IMultipoint> multipoint;
        if (readGML321_MultiPoint(reader, code, dimension, multipoint)) {
            addOne(multipoint);
            return false;
        }
        // Reused by the OrientableCurve and Curve attempts further down, as members is by the
        // surface and multi-geometry ones.
        ComPtr<IPathArray> paths;
        if (readGML321_CompositeCurve(reader, code, dimension, paths)) {
            addPolyline(paths);
            return false;
        }
        if (readGML321_NotImplemented(reader, u"TriangulatedSurface", u"TriangulatedSurface"))
            return false;
        if (readGML321_OrientableCurve(reader, code, dimension, paths)) {
            addPolyline(paths);
            return false;
        }
        if (readGML321_MultiSurface(reader, code, dimension, members) ||
            readGML321_MultiGeometry(reader, code, dimension, members)) {
            appendArray(members.Get(), made.Get());
            return false;
        }
        ComPtr<IPolyline> polyline;
        // MultiCurve already delivers a polyline, so it goes in directly without addPolyline.
        if (readGML321_MultiCurve(reader, code, dimension, polyline)) {
            addOne(polyline);
            return false;
        }
        if (readGML321_CompositeSurface(reader, code, dimension, members)) {
            appendArray(members.Get(), made.Get());
            return false;
        }
        if (readGML321_NotImplemented(reader, u"RectifiedGrid", u"RectifiedGrid")) return false;
        if (readGML321_Surface(reader, code, dimension, members)) {
            appendArray(members.Get(), made.Get());
            return false;
        }
        if (readGML321_NotImplemented(reader, u"Grid", u"Grid")) return false;
        ComPtr<IPolygon> polygon;
        if (readGML321_Polygon(reader, code, dimension, polygon)) {
            addOne(polygon);
            return false;
        }
        if (readGML321_Curve(reader, code, dimension, paths)) {
            addPolyline(paths);
            return false;
        }
        // The last attempt, so its answer makes no difference: a child that nothing recognised is
        // passed over as well.
        readGML321_NotImplemented(reader, u"PolyhedralSurface", u"PolyhedralSurface");
        return false;
    });
    LONG count = 0;
    made->get_Count(&count);
    // When no child gave a geometry, for instance because all were unsupported kinds, the answer
    // is false and geometries stays empty.
    if (count <= 0) return false;
    geometries = std::move(made);
    return true;
}

bool GmlParser::readGML321_geometryMember(IXMLReader* reader, long code, long dimension,
                                          ComPtr<IGeometryArray>& geometries) {
    return readGeometryMembers(reader, u"geometryMember", code, dimension, geometries);
}

bool GmlParser::readGML321_geometryMembers(IXMLReader* reader, long code, long dimension,
                                           ComPtr<IGeometryArray>& geometries) {
    return readGeometryMembers(reader, u"geometryMembers", code, dimension, geometries);
}
