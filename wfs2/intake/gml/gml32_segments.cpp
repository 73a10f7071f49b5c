// GML 3.2 curve segments, each read into one path: straight segments through their points, and
// circles and arcs densified into points on the circle.
#include <charconv>
#include <cmath>

#include "com/factory.h"
#include "core/bstring.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// Returns null when the path can't be created, so every caller tests the result before filling it.
// The spatial reference is set here so that no segment reader has to remember it.
ComPtr<IPath> NewPath(ISpatialReference* sr) {
    ComPtr<IPath> path;
    if (FAILED(KwCreateInstance(CLSID_PathGeometry, path)) || !path) return {};
    path->putref_SpatialReference(sr);
    return path;
}

// A null path gives a null collection. arcFromThreePoints and densifyArc both refuse a null
// collection, so callers can pass the result on without a test of their own.
ComPtr<IPointCollection> PointsOf(const ComPtr<IPath>& path) {
    ComPtr<IPointCollection> points;
    if (path) path.As(points);
    return points;
}

// All accepts pos, pointProperty, pointRep, posList and coordinates. GeodesicOnly leaves out
// pointRep and coordinates.
enum class Positions { All, GeodesicOnly };

// Appends the points of a position child; true when the child was one.
bool ReadPositions(GmlParser& parser, IXMLReader* reader, long code, long dimension,
                   Positions which, const ComPtr<IPath>& path) {
    ComPtr<IPoint> point;
    ComPtr<IMultipoint> points;
    // Both branches append straight to the path, so its vertices follow the order of the children,
    // and single positions and lists may be mixed within one segment.
    if (which == Positions::GeodesicOnly) {
        if (parser.readGML321_posList(reader, code, dimension, points)) {
            appendPoints(path, points);
            return true;
        }
        if (parser.readGML321_pos(reader, code, dimension, point) ||
            parser.readGML321_pointProperty(reader, code, dimension, point)) {
            appendPoint(path, point.Get());
            return true;
        }
        return false;
    }
    if (parser.readGML321_pos(reader, code, dimension, point) ||
        parser.readGML321_pointProperty(reader, code, dimension, point) ||
        parser.readGML321_pointRep(reader, code, dimension, point)) {
        appendPoint(path, point.Get());
        return true;
    }
    if (parser.readGML321_posList(reader, code, dimension, points) ||
        parser.readGML321_coordinates(reader, code, dimension, points)) {
        appendPoints(path, points);
        return true;
    }
    return false;
}

// The straight segments: their points are the vertices.
bool ReadVertexSegment(GmlParser& parser, IXMLReader* reader, std::u16string_view element,
                       Positions which, bool spline, long code, long dimension,
                       ComPtr<IPath>& path) {
    path.Reset();
    if (!isGml32(reader, element)) return false;
    parser.readSrsAttributes(reader, code, dimension);
    ComPtr<IPath> made = NewPath(parser.m_outputSR.Get());
    if (!made) return false;
    walkChildren(reader, [&] {
        // The two vectors belong to the spline alone and are tried just on children that were no
        // position. Their results are dropped: the path is made of the positions, and the vectors
        // do not bend it.
        if (!ReadPositions(parser, reader, code, dimension, which, made) && spline) {
            parser.readGML321_vectorAtStart(reader);
            parser.readGML321_vectorAtEnd(reader);
        }
        return false;
    });
    // The count is taken over all children together, so two pos elements do as well as one posList
    // with two points. With a single point the segment is reported and path stays null.
    if (pointCount(made) < 2) {
        parser.m_messages.push_back(u"\nGmlParser.readGML321_" + std::u16string(element) +
                                    u": Path should consist of 2 or more points - ignore path.");
        return false;
    }
    if (dimension == 3) markZAware(made);
    path = std::move(made);
    return true;
}

// Circle and Arc: the circle through exactly three positions.
bool ReadThreePointSegment(GmlParser& parser, IXMLReader* reader, std::u16string_view element,
                           std::u16string_view noun, bool circle, long code, long dimension,
                           ComPtr<IPath>& path) {
    path.Reset();
    if (!isGml32(reader, element)) return false;
    parser.readSrsAttributes(reader, code, dimension);
    // given just collects the positions as read. The points on the circle go into a second path,
    // so the three inputs do not become extra vertices of the result.
    ComPtr<IPath> given = NewPath(parser.m_outputSR.Get());
    if (!given) return false;
    walkChildren(reader, [&] {
        ReadPositions(parser, reader, code, dimension, Positions::All, given);
        return false;
    });
    const std::u16string prefix = u"\nGmlParser.readGML321_" + std::u16string(element) + u": ";
    // The test is on the sum over all children: a posList with 2 points and one pos make 3 and
    // pass, while a posList with 4 points is refused and not cut down to 3.
    if (pointCount(given) != 3) {
        parser.m_messages.push_back(prefix + std::u16string(element) +
                                    u" should consist of 3 points - ignore " +
                                    std::u16string(noun) + u".");
        return false;
    }
    ComPtr<IPath> made = NewPath(parser.m_outputSR.Get());
    if (!made) return false;
    // Collinear or repeated positions fix no circle; an empty path would drop the segment
    // silently, so it is refused instead.
    if (!parser.arcFromThreePoints(PointsOf(given).Get(), PointsOf(made).Get(), circle)) {
        parser.m_messages.push_back(prefix + std::u16string(element) +
                                    u" points lie on one line - ignore " + std::u16string(noun) +
                                    u".");
        return false;
    }
    if (dimension == 3) markZAware(made);
    path = std::move(made);
    return true;
}

// CircleByCenterPoint and ArcByCenterPoint: a centre, a radius and, for the arc, two angles.
bool ReadCentrePointSegment(GmlParser& parser, IXMLReader* reader, std::u16string_view element,
                            bool arc, long code, long dimension, ComPtr<IPath>& path) {
    path.Reset();
    if (!isGml32(reader, element)) return false;
    parser.readSrsAttributes(reader, code, dimension);
    ComPtr<IPoint> centre;
    // The defaults have separate roles. A radius left at 0 is refused below, so it has to be
    // given, whereas an arc without angles runs from 0 to 360 degrees.
    double radius = 0.0, startAngle = 0.0, endAngle = 360.0;
    // The flag belongs to the parser and outlasts this element, so its value on entry is kept. A
    // number refused in some earlier element then does not by itself reject this segment.
    const bool refusedBefore = parser.m_badCoordinates;
    walkChildren(reader, [&] {
        ComPtr<IPoint> point;
        ComPtr<IMultipoint> points;
        double value = 0.0;
        // Each child is taken by at most one branch. If several children give a centre, the last
        // one wins, because each hit replaces the previous point.
        if (parser.readGML321_pos(reader, code, dimension, point) ||
            parser.readGML321_pointProperty(reader, code, dimension, point) ||
            parser.readGML321_pointRep(reader, code, dimension, point)) {
            centre = std::move(point);
        } else if (parser.readGML321_posList(reader, code, dimension, points) ||
                   parser.readGML321_coordinates(reader, code, dimension, points)) {
            ComPtr<IPointCollection> list;
            // A list may hold several positions, but a centre is one point, so the first is taken.
            // If it can't be fetched, centre keeps its earlier value.
            if (points && SUCCEEDED(points.As(list)) &&
                SUCCEEDED(list->get_Point(0, point.Put())) && point)
                centre = std::move(point);
        } else if (parser.readGML321_radius(reader, value)) {
            radius = value;
        } else if (arc && parser.readGML321_startAngle(reader, value)) {
            startAngle = value;
        } else if (arc && parser.readGML321_endAngle(reader, value)) {
            endAngle = value;
        }
        return false;
    });
    // A refused number would leave its default in place and draw some other curve.
    if (parser.m_badCoordinates && !refusedBefore) return false;
    // Written as a negated comparison so that NaN is refused along with zero, negative and missing
    // radii; radius <= 0.0 would let NaN through.
    if (!centre || !(radius > 0.0)) return false;
    ComPtr<IPath> made = NewPath(parser.m_outputSR.Get());
    if (!made) return false;
    double cx = 0.0, cy = 0.0;
    centre->get_X(&cx);
    centre->get_Y(&cy);
    // Equal angles are how densifyArc is told to draw a full turn and to close it exactly on its
    // first point. The defaults 0 and 360 are not equal and would miss that closing step.
    if (!arc) startAngle = endAngle = 0.0;
    // Angles are in degrees. From 350 to 10 the end is raised to 370 and the arc spans 20 degrees;
    // from 500 to 100 the end becomes 460, still below the start, and no points come back. An
    // ArcByCenterPoint with equal angles becomes a full circle.
    if (parser.densifyArc(PointsOf(made).Get(), radius, startAngle, endAngle, cx, cy) <= 0) {
        // The end angle lies more than a turn below the start: no arc to draw.
        parser.m_messages.push_back(u"\nGmlParser.readGML321_" + std::u16string(element) +
                                    u": Arc angles give no points - ignore arc.");
        return false;
    }
    if (dimension == 3) markZAware(made);
    path = std::move(made);
    return true;
}

// False can mean that the element has another name, that its text could not be fetched, or that
// the text is no number. Just the last case sets m_badCoordinates, which is how
// ReadCentrePointSegment tells a refused number from a child that was simply something else.
bool ReadValue(GmlParser& parser, IXMLReader* reader, std::u16string_view element, double& value) {
    value = 0.0;
    if (!isGml32(reader, element)) return false;
    BString text;
    if (FAILED(reader->get_Text(text.Put()))) return false;
    if (ReadGmlNumber(text.View(), value)) return true;
    // Reading 0 would change the curve; refuse the number, and the geometry, instead.
    value = 0.0;
    parser.m_messages.push_back(u"\nGmlParser.readGML321_" + std::u16string(element) + u": '" +
                                std::u16string(text.View()) + u"' is not a number - ignore.");
    // This has to be set along with the false result. Without it the caller would carry on with
    // its default, for example an end angle of 360 in place of the unreadable one.
    parser.m_badCoordinates = true;
    return false;
}

}  // namespace

bool GmlParser::readGML321_LineStringSegment(IXMLReader* reader, long code, long dimension,
                                             ComPtr<IPath>& path) {
    return ReadVertexSegment(*this, reader, u"LineStringSegment", Positions::All, false, code,
                             dimension, path);
}

// The spline is not evaluated: its points become the vertices of a path, as in a
// LineStringSegment. The true argument just lets the two vector elements be recognised.
bool GmlParser::readGML321_CubicSpline(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPath>& path) {
    return ReadVertexSegment(*this, reader, u"CubicSpline", Positions::All, true, code, dimension,
                             path);
}

// The points are joined as they stand, and no points are added along the geodesic between them.
// GeodesicString differs in its element name alone.
bool GmlParser::readGML321_Geodesic(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IPath>& path) {
    return ReadVertexSegment(*this, reader, u"Geodesic", Positions::GeodesicOnly, false, code,
                             dimension, path);
}

bool GmlParser::readGML321_GeodesicString(IXMLReader* reader, long code, long dimension,
                                          ComPtr<IPath>& path) {
    return ReadVertexSegment(*this, reader, u"GeodesicString", Positions::GeodesicOnly, false, code,
                             dimension, path);
}

// The result is a full, closed circle through the three positions. It starts at angle 0 of the
// circle, not at the first position.
bool GmlParser::readGML321_Circle(IXMLReader* reader, long code, long dimension,
                                  ComPtr<IPath>& path) {
    return ReadThreePointSegment(*this, reader, u"Circle", u"circle", true, code, dimension, path);
}

// The order of the positions matters here, unlike for Circle: the first and third are the ends of
// the arc, and the second decides which way round it goes.
bool GmlParser::readGML321_Arc(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path) {
    return ReadThreePointSegment(*this, reader, u"Arc", u"arc", false, code, dimension, path);
}

// Passing false for arc keeps the angle elements out and makes the result a full turn.
bool GmlParser::readGML321_CircleByCenterPoint(IXMLReader* reader, long code, long dimension,
                                               ComPtr<IPath>& path) {
    return ReadCentrePointSegment(*this, reader, u"CircleByCenterPoint", false, code, dimension,
                                  path);
}

bool GmlParser::readGML321_ArcByCenterPoint(IXMLReader* reader, long code, long dimension,
                                            ComPtr<IPath>& path) {
    return ReadCentrePointSegment(*this, reader, u"ArcByCenterPoint", true, code, dimension, path);
}

// Any readable number is accepted here, including zero and negative ones; the range test is in
// ReadCentrePointSegment.
bool GmlParser::readGML321_radius(IXMLReader* reader, double& radius) {
    return ReadValue(*this, reader, u"radius", radius);
}

bool GmlParser::readGML321_startAngle(IXMLReader* reader, double& angle) {
    return ReadValue(*this, reader, u"startAngle", angle);
}

bool GmlParser::readGML321_endAngle(IXMLReader* reader, double& angle) {
    return ReadValue(*this, reader, u"endAngle", angle);
}

// Generates a reader for a segment kind that is recognised but not drawn. The path is cleared
// first and never filled, so it is null whatever readGML321_NotImplemented returns, and callers
// can't take the result as proof of a path. The u## #Name part turns the method suffix into a
// UTF-16 literal, and the two long parameters are unnamed because they are not used.
#define GML321_REFUSED_SEGMENT(Name, Element)                                                \
    bool GmlParser::readGML321_##Name(IXMLReader* reader, long, long, ComPtr<IPath>& path) { \
        path.Reset();                                                                        \
        return readGML321_NotImplemented(reader, Element, u## #Name);                        \
    }

// Element and method suffix are separate arguments because they can differ: AClothoid is the
// suffix for the element Clothoid. The other rows use the same word twice.
GML321_REFUSED_SEGMENT(ArcString, u"ArcString")
GML321_REFUSED_SEGMENT(OffsetCurve, u"OffsetCurve")
GML321_REFUSED_SEGMENT(ArcStringByBulge, u"ArcStringByBulge")
GML321_REFUSED_SEGMENT(BSpline, u"BSpline")
GML321_REFUSED_SEGMENT(AClothoid, u"Clothoid")
GML321_REFUSED_SEGMENT(ArcByBulge, u"ArcByBulge")
GML321_REFUSED_SEGMENT(Bezier, u"Bezier")

#undef GML321_REFUSED_SEGMENT

bool GmlParser::readGML321_vectorAtStart(IXMLReader* reader) {
    // ReadVertexSegment calls this for the children of a spline and ignores the result, so the
    // vector has no effect on the path.
    return readGML321_NotImplemented(reader, u"vectorAtStart", u"vectorAtStart");
}

bool GmlParser::readGML321_vectorAtEnd(IXMLReader* reader) {
    return readGML321_NotImplemented(reader, u"vectorAtEnd", u"vectorAtEnd");
}
