// GML 3.2 line strings and the curve containers: CompositeCurve, OrientableCurve, baseCurve and
// the segment list of a Curve.
#include "com/factory.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// A null array counts as 0, which lets JoinPaths and ReversedPaths run their loops without a null
// check of their own.
LONG CountOf(const ComPtr<IPathArray>& paths) {
    LONG count = 0;
    if (paths) paths->get_Count(&count);
    return count;
}

bool SamePoint(IPoint* a, IPoint* b) {
    double ax = 0, ay = 0, bx = 0, by = 0;
    return a && b && SUCCEEDED(a->QueryCoords(&ax, &ay)) && SUCCEEDED(b->QueryCoords(&bx, &by)) &&
           ax == bx && ay == by;
}

// The paths of from added to to; a path that starts where the last one of to ends continues it.
void JoinPaths(const ComPtr<IPathArray>& from, const ComPtr<IPathArray>& to) {
    const LONG count = CountOf(from);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPath> path;
        if (FAILED(from->get_Element(i, path.Put())) || !path) continue;
        ComPtr<IPath> last;
        // Looked up anew in each round, because the round before may have added a path. Paths of
        // the same member can therefore also join each other.
        const LONG have = CountOf(to);
        ComPtr<IPointCollection> tail, head = path.As<IPointCollection>();
        if (have > 0 && SUCCEEDED(to->get_Element(have - 1, last.Put())) && last)
            tail = last.As<IPointCollection>();
        LONG tailCount = 0, headCount = 0;
        if (tail) tail->get_PointCount(&tailCount);
        if (head) head->get_PointCount(&headCount);
        ComPtr<IPoint> end, start;
        // Only end to start counts. Two paths that meet start to start or end to end stay
        // separate, and an empty path on either side never joins.
        if (tailCount > 0 && headCount > 0 &&
            SUCCEEDED(tail->get_Point(tailCount - 1, end.Put())) &&
            SUCCEEDED(head->get_Point(0, start.Put())) && SamePoint(end.Get(), start.Get())) {
            // Starts at 1 because point 0 of the new path equals the last point already there.
            // Joining (0,0) (5,0) with (5,0) (5,5) gives (0,0) (5,0) (5,5), without (5,0) twice.
            for (LONG k = 1; k < headCount; ++k) {
                ComPtr<IPoint> point;
                // The points go into the path object fetched from the target array, so no new
                // element is added and the path count stays the same.
                if (SUCCEEDED(head->get_Point(k, point.Put())) && point)
                    tail->AddPoint(point.Get(), nullptr, nullptr);
            }
            continue;
        }
        to->Add(path.Get());
    }
}

// Runs through the array from the back and turns each path round. Both steps are needed: A from 1
// to 2 and B from 2 to 3 become B from 3 to 2 and A from 2 to 1, so the end of one still meets the
// start of the next. The points are swapped inside the fetched path objects and not in copies.
ComPtr<IPathArray> ReversedPaths(const ComPtr<IPathArray>& paths) {
    ComPtr<IPathArray> reversed;
    if (FAILED(KwCreateInstance(CLSID_PathArray, reversed)) || !reversed) return paths;
    for (LONG i = CountOf(paths) - 1; i >= 0; --i) {
        ComPtr<IPath> path;
        if (FAILED(paths->get_Element(i, path.Put())) || !path) continue;
        ComPtr<IPointCollection> points = path.As<IPointCollection>();
        LONG n = 0;
        if (points) points->get_PointCount(&n);
        // Swaps from both ends towards the middle: with four points the pairs are 0 and 3, then 1
        // and 2; with an odd count the middle point stays. Both points are fetched before either
        // is written, since the first write replaces one of them.
        for (LONG a = 0, b = n - 1; a < b; ++a, --b) {
            ComPtr<IPoint> first, second;
            if (FAILED(points->get_Point(a, first.Put())) ||
                FAILED(points->get_Point(b, second.Put())))
                break;
            points->UpdatePoint(a, second.Get());
            points->UpdatePoint(b, first.Get());
        }
        reversed->Add(path.Get());
    }
    return reversed;
}

}  // namespace

// Accepts single positions and whole lists in any mix and keeps document order. The result of
// readGML321_CommonTags is not used, so each child is still offered to the position readers.
bool GmlParser::readGML321_LineString(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IPath>& path) {
    path.Reset();
    if (!isGml32(reader, u"LineString")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPath> made;
    if (FAILED(KwCreateInstance(CLSID_PathGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        ComPtr<IPoint> point;
        if (readGML321_pos(reader, code, dimension, point) ||
            readGML321_pointProperty(reader, code, dimension, point) ||
            readGML321_pointRep(reader, code, dimension, point)) {
            appendPoint(made, point.Get());
            return false;
        }
        ComPtr<IMultipoint> points;
        if (readGML321_posList(reader, code, dimension, points) ||
            readGML321_coordinates(reader, code, dimension, points))
            appendPoints(made, points);
        return false;
    });
    if (pointCount(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    path = std::move(made);
    return true;
}

// Every member counts: members that continue where the one before ends make one path.
bool GmlParser::readGML321_CompositeCurve(IXMLReader* reader, long code, long dimension,
                                          ComPtr<IPathArray>& paths) {
    paths.Reset();
    if (!isGml32(reader, u"CompositeCurve")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPathArray> made;
    if (FAILED(KwCreateInstance(CLSID_PathArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        ComPtr<IPathArray> member;
        // Members are joined in document order, each against the last path collected so far. A gap
        // between two members starts a new path, so the result can hold several.
        if (readGML321_curveMember(reader, code, dimension, member)) JoinPaths(member, made);
        return false;
    });
    if (CountOf(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    paths = std::move(made);
    return true;
}

// orientation="-" runs the base curve backwards: its paths in reverse order, each reversed.
bool GmlParser::readGML321_OrientableCurve(IXMLReader* reader, long code, long dimension,
                                           ComPtr<IPathArray>& paths) {
    paths.Reset();
    if (!isGml32(reader, u"OrientableCurve")) return false;
    readSrsAttributes(reader, code, dimension);
    // Read before the walk, while the reader still stands on this element. Any value other than
    // "-", or no attribute, keeps the direction.
    const bool reversed = ReadAttribute(reader, nullptr, u"orientation") == u"-";
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        // Stops at the first baseCurve that reads; a further call would reset paths.
        return readGML321_baseCurve(reader, code, dimension, paths);
    });
    // The reversal comes after the base curve is complete, so nested OrientableCurve elements each
    // apply their own sign and two "-" restore the original direction.
    if (paths && reversed) paths = ReversedPaths(paths);
    return static_cast<bool>(paths);
}

// Brings every kind of base curve to one form, an array of paths. Arrays from nested curves are
// appended without joining, and a LineString adds its single path. Through
// readGML321_OrientableCurve this can call itself again for nested curves.
bool GmlParser::readGML321_baseCurve(IXMLReader* reader, long code, long dimension,
                                     ComPtr<IPathArray>& paths) {
    paths.Reset();
    if (!isGml32(reader, u"baseCurve")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPathArray> made;
    if (FAILED(KwCreateInstance(CLSID_PathArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        ComPtr<IPathArray> member;
        if (readGML321_CompositeCurve(reader, code, dimension, member) ||
            readGML321_OrientableCurve(reader, code, dimension, member) ||
            readGML321_Curve(reader, code, dimension, member)) {
            appendArray(member.Get(), made.Get());
            return false;
        }
        ComPtr<IPath> path;
        if (readGML321_LineString(reader, code, dimension, path)) made->Add(path.Get());
        return false;
    });
    if (CountOf(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    paths = std::move(made);
    return true;
}

// Each segment that reads becomes a path of its own, in document order; no joining of touching
// segments happens here.
bool GmlParser::readGML321_segments(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IPathArray>& paths) {
    paths.Reset();
    if (!isGml32(reader, u"segments")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPathArray> made;
    if (FAILED(KwCreateInstance(CLSID_PathArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        ComPtr<IPath> path;
        // The chain stops at the first reader that returns true. The readGML321_NotImplemented
        // calls are not given path, so when one of them ends the chain there is no path to add.
        const bool read =
            readGML321_CubicSpline(reader, code, dimension, path) ||
            readGML321_CircleByCenterPoint(reader, code, dimension, path) ||
            readGML321_NotImplemented(reader, u"ArcString", u"ArcString") ||
            readGML321_NotImplemented(reader, u"OffsetCurve", u"OffsetCurve") ||
            readGML321_Geodesic(reader, code, dimension, path) ||
            readGML321_NotImplemented(reader, u"ArcStringByBulge", u"ArcStringByBulge") ||
            readGML321_ArcByCenterPoint(reader, code, dimension, path) ||
            readGML321_NotImplemented(reader, u"BSpline", u"BSpline") ||
            readGML321_GeodesicString(reader, code, dimension, path) ||
            readGML321_NotImplemented(reader, u"Clothoid", u"AClothoid") ||
            readGML321_LineStringSegment(reader, code, dimension, path) ||
            readGML321_NotImplemented(reader, u"ArcByBulge", u"ArcByBulge") ||
            readGML321_NotImplemented(reader, u"Bezier", u"Bezier") ||
            readGML321_Circle(reader, code, dimension, path) ||
            readGML321_Arc(reader, code, dimension, path);
        // Both tests are needed: read says that some reader took the element, path says that it
        // also produced geometry.
        if (read && path) made->Add(path.Get());
        return false;
    });
    // A list made up only of segments without a path ends here as a failure, and the output stays
    // null.
    if (CountOf(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    paths = std::move(made);
    return true;
}
