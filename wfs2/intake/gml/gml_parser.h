// GmlParser: reads GML geometry elements into platform geometry objects. One parser per geometry
// (or per TestGMLParser item); it keeps the parameters it was given and its diagnostic messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "geometry/all.h"

struct IXMLReader;

class GmlParser {
  public:
    GmlParser() = default;
    GmlParser(const GmlParser&) = delete;
    GmlParser& operator=(const GmlParser&) = delete;

    // Records (name, value) and applies every recorded pair again, in order:
    // "outputFactoryCode" makes the output spatial reference, "outputDimension" 2 or 3.
    void setParameter(std::u16string_view name, std::u16string_view value);

    // Reads the element at the reader (GML 3.2 first, then GML 2.1.2) into a new geometry in the
    // output spatial reference. False, with a message, when nothing was recognised.
    bool readGML(IXMLReader* reader, ComPtr<IGeometry>& geometry);
    bool readGML321(IXMLReader* reader, long code, long dimension, ComPtr<IGeometry>& geometry);
    // The same, also handing out a geometry array (surfaces and multi-geometries): the result is
    // a geometry or a geometry array. The IGeometry forms above give false for an array.
    bool readGML(IXMLReader* reader, ComPtr<IUnknown>& result);
    bool readGML321(IXMLReader* reader, long code, long dimension, ComPtr<IUnknown>& result);

    // The text account of the geometries two levels below the document's root, one parser each.
    static void testParse(const std::u16string& document, std::u16string& answer);
    // Appends a kind label and the geometry's coordinates; "\nEmpty Geometry" for anything else.
    static void dumpGeometry(IUnknown* geometry, std::u16string& answer);
    static void dumpPoint(IPoint* point, std::u16string& answer);
    static void dumpPointCollection(IUnknown* geometry, std::u16string& answer);
    static void dumpPolyline(IPolyline* polyline, std::u16string& answer);
    static void dumpPolygon(IPolygon* polygon, std::u16string& answer);
    static void dumpEnvelope(IEnvelope* envelope, std::u16string& answer);
    static void dumpGeometryArray(IGeometryArray* array, std::u16string& answer);
    bool readGML212(IXMLReader* reader, long code, long dimension, ComPtr<IGeometry>& geometry);

    // The reading context of an element: its own srsName and srsDimension, when present.
    void readSrsAttributes(IXMLReader* reader, long& code, long& dimension);
    // The tuples of a coordinate text as points of the context. Refuses (with a message, and
    // marking the read as failed) numbers it cannot read and tuples left incomplete.
    bool parseCoordinates(std::u16string_view text, long code, long dimension,
                          ComPtr<IMultipoint>& multipoint,
                          std::u16string_view valueSeparators = u",",
                          std::u16string_view tupleSeparators = u" ", char16_t decimal = u'.');

    // Element readers: (reader on the element, context code and dimension, result). False, with
    // the reader unmoved, when the element is not theirs.
    bool readGML321_CommonTags(IXMLReader* reader);
    bool readGML321_pos(IXMLReader* reader, long code, long dimension, ComPtr<IPoint>& point);
    bool readGML321_posList(IXMLReader* reader, long code, long dimension,
                            ComPtr<IMultipoint>& multipoint);
    bool readGML321_coordinates(IXMLReader* reader, long code, long dimension,
                                ComPtr<IMultipoint>& multipoint);
    bool readGML321_lowerCorner(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPoint>& point);
    bool readGML321_upperCorner(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPoint>& point);
    bool readGML321_pointProperty(IXMLReader* reader, long code, long dimension,
                                  ComPtr<IPoint>& point);
    bool readGML321_pointRep(IXMLReader* reader, long code, long dimension, ComPtr<IPoint>& point);
    bool readGML321_pointMember(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPoint>& point);
    bool readGML321_pointMembers(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IPointArray>& points);

    bool readGML321_Point(IXMLReader* reader, long code, long dimension, ComPtr<IPoint>& point);
    bool readGML321_MultiPoint(IXMLReader* reader, long code, long dimension,
                               ComPtr<IMultipoint>& multipoint);
    bool readGML321_LineString(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_CompositeCurve(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IPathArray>& paths);
    bool readGML321_OrientableCurve(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IPathArray>& paths);
    bool readGML321_baseCurve(IXMLReader* reader, long code, long dimension,
                              ComPtr<IPathArray>& paths);
    bool readGML321_segments(IXMLReader* reader, long code, long dimension,
                             ComPtr<IPathArray>& paths);
    // Rings and polygon boundaries.
    bool readGML321_exterior(IXMLReader* reader, long code, long dimension, ComPtr<IRing>& ring);
    bool readGML321_interior(IXMLReader* reader, long code, long dimension, ComPtr<IRing>& ring);
    bool readGML321_LinearRing(IXMLReader* reader, long code, long dimension, ComPtr<IRing>& ring);
    bool readGML321_Ring(IXMLReader* reader, long code, long dimension, ComPtr<IRing>& ring);
    // The members of a multi-geometry: a flat array of what the children gave.
    bool readGML321_geometryMember(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IGeometryArray>& geometries);
    bool readGML321_geometryMembers(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IGeometryArray>& geometries);
    // Polygon patches, and the surface containers: each container gives a flat array of polygons.
    bool readGML321_Polygon(IXMLReader* reader, long code, long dimension,
                            ComPtr<IPolygon>& polygon);
    bool readGML321_Surface(IXMLReader* reader, long code, long dimension,
                            ComPtr<IGeometryArray>& geometries);
    bool readGML321_OrientableSurface(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IGeometryArray>& geometries);
    bool readGML321_CompositeSurface(IXMLReader* reader, long code, long dimension,
                                     ComPtr<IGeometryArray>& geometries);
    bool readGML321_PolygonPatch(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IPolygon>& polygon);
    bool readGML321_Triangle(IXMLReader* reader, long code, long dimension,
                             ComPtr<IPolygon>& polygon);
    bool readGML321_Rectangle(IXMLReader* reader, long code, long dimension,
                              ComPtr<IPolygon>& polygon);
    bool readGML321_patches(IXMLReader* reader, long code, long dimension,
                            ComPtr<IGeometryArray>& geometries);
    bool readGML321_baseSurface(IXMLReader* reader, long code, long dimension,
                                ComPtr<IGeometryArray>& geometries);
    bool readGML321_surfaceMember(IXMLReader* reader, long code, long dimension,
                                  ComPtr<IGeometryArray>& geometries);
    bool readGML321_surfaceMembers(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IGeometryArray>& geometries);

    // Readers still to come: on their own element they add a not-implemented message.
    bool readGML321_Curve(IXMLReader* reader, long code, long dimension, ComPtr<IPathArray>& paths);
    bool readGML321_curveMember(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPathArray>& paths);
    bool readGML321_curveMembers(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IPathArray>& paths);
    bool readGML321_MultiCurve(IXMLReader* reader, long code, long dimension,
                               ComPtr<IPolyline>& polyline);
    bool readGML321_MultiSurface(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IGeometryArray>& geometries);
    bool readGML321_MultiGeometry(IXMLReader* reader, long code, long dimension,
                                  ComPtr<IGeometryArray>& geometries);
    bool readGML321_Envelope(IXMLReader* reader, long code, long dimension,
                             ComPtr<IEnvelope>& envelope);
    // Curve segments: each yields one path.
    bool readGML321_CubicSpline(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_CircleByCenterPoint(IXMLReader* reader, long code, long dimension,
                                        ComPtr<IPath>& path);
    bool readGML321_Geodesic(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_ArcByCenterPoint(IXMLReader* reader, long code, long dimension,
                                     ComPtr<IPath>& path);
    bool readGML321_GeodesicString(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IPath>& path);
    bool readGML321_LineStringSegment(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IPath>& path);
    bool readGML321_Circle(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_Arc(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    // The numbers of the centre-point segments. A text that is not one number is refused with a
    // message and refuses the geometry, as a bad coordinate text does.
    bool readGML321_radius(IXMLReader* reader, double& radius);
    bool readGML321_startAngle(IXMLReader* reader, double& angle);
    bool readGML321_endAngle(IXMLReader* reader, double& angle);
    // Segment kinds the parser does not build: on their own element they add their message;
    // always false. Clothoid's reader carries the name AClothoid.
    bool readGML321_ArcString(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_OffsetCurve(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPath>& path);
    bool readGML321_ArcStringByBulge(IXMLReader* reader, long code, long dimension,
                                     ComPtr<IPath>& path);
    bool readGML321_BSpline(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_AClothoid(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_ArcByBulge(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_Bezier(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML321_vectorAtStart(IXMLReader* reader);
    bool readGML321_vectorAtEnd(IXMLReader* reader);

    // Circles and arcs as points: the circle through the three positions of points (full, from
    // angle 0, or the arc from the first position through the second to the third); false, with
    // nothing added, when they fix no circle.
    bool arcFromThreePoints(IPointCollection* points, IPointCollection* path, bool circle);
    bool isBadPointOrder(double x1, double y1, double x2, double y2, double x3, double y3) const;
    double circleThroughThreePoints(double x1, double y1, double x2, double y2, double x3,
                                    double y3, double& cx, double& cy) const;
    // Appends the nine points of the arc from startAngle to endAngle (degrees, counter-clockwise
    // unless clockwise; equal angles: the closed circle from 0). Returns the points added.
    int densifyArc(IPointCollection* path, double radius, double startAngle, double endAngle,
                   double cx, double cy, bool clockwise = false);

    // GML 2.1.2 readers (namespace "http://www.opengis.net/gml"), same contract as above.
    bool readGML212_Point(IXMLReader* reader, long code, long dimension, ComPtr<IPoint>& point);
    bool readGML212_LineString(IXMLReader* reader, long code, long dimension, ComPtr<IPath>& path);
    bool readGML212_LinearRing(IXMLReader* reader, long code, long dimension, ComPtr<IRing>& ring);
    bool readGML212_Polygon(IXMLReader* reader, long code, long dimension,
                            ComPtr<IPolygon>& polygon);
    bool readGML212_Box(IXMLReader* reader, long code, long dimension, ComPtr<IEnvelope>& envelope);
    bool readGML212_Envelope(IXMLReader* reader, long code, long dimension,
                             ComPtr<IEnvelope>& envelope);
    bool readGML212_lowerCorner(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPoint>& point);
    bool readGML212_upperCorner(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPoint>& point);
    bool readGML212_MultiGeometry(IXMLReader* reader, long code, long dimension,
                                  ComPtr<IGeometryArray>& geometries);
    bool readGML212_MultiPoint(IXMLReader* reader, long code, long dimension,
                               ComPtr<IMultipoint>& multipoint);
    bool readGML212_MultiLineString(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IPolyline>& polyline);
    bool readGML212_MultiPolygon(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IGeometryArray>& polygons);
    bool readGML212_geometryMember(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IGeometryArray>& geometries);
    bool readGML212_pointMember(IXMLReader* reader, long code, long dimension,
                                ComPtr<IPoint>& point);
    bool readGML212_lineStringMember(IXMLReader* reader, long code, long dimension,
                                     ComPtr<IPath>& path);
    bool readGML212_polygonMember(IXMLReader* reader, long code, long dimension,
                                  ComPtr<IPolygon>& polygon);
    bool readGML212_outerBoundaryIs(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IRing>& ring);
    bool readGML212_innerBoundaryIs(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IRing>& ring);
    bool readGML212_coord(IXMLReader* reader, long code, long dimension, ComPtr<IPoint>& point);
    bool readGML212_coordinates(IXMLReader* reader, long code, long dimension,
                                ComPtr<IMultipoint>& multipoint);
    // The number of an X, Y or Z element. A text that is not one number is refused with a
    // message and refuses the geometry, as a bad coordinate text does.
    bool readGML212_X(IXMLReader* reader, double& x);
    bool readGML212_Y(IXMLReader* reader, double& y);
    bool readGML212_Z(IXMLReader* reader, double& z);
    bool readGML212_coordinate(IXMLReader* reader, std::u16string_view localName, double& value);

    // Types the parser does not build: on their own element they add their message; always
    // false. Clothoid's reader carries the name AClothoid.
    bool readGML321_NotImplemented(IXMLReader* reader, std::u16string_view element,
                                   std::u16string_view readerName);

    // A new point from raw coordinates of the context (code, dimension), axis order decided by
    // swapAxis, projected into the output spatial reference. Always sets point.
    void createPoint(long code, long dimension, double x, double y, double z,
                     ComPtr<IPoint>& point);
    // Whether the first two coordinates of code are exchanged.
    bool swapAxis(long code) const;
    // Appends the source's elements (shared, not copied) to target; true when there was one.
    bool appendArray(IGeometryArray* source, IGeometryArray* target) const;
    bool appendArray(IPathArray* source, IPathArray* target) const;
    // A polyline in the output spatial reference with every path as a part. Always sets out.
    void pathsToPolyline(IPathArray* paths, ComPtr<IPolyline>& polyline);
    // Appends the messages, in order, each starting with its own line feed.
    void messagesToText(std::u16string& text) const;

    std::vector<std::u16string> m_paramNames;
    std::vector<std::u16string> m_paramValues;
    long m_outputDimension = 2;
    long m_outputFactoryCode = 0;
    ComPtr<ISpatialReferenceFactory> m_srFactory;
    ComPtr<ISpatialReference> m_outputSR;
    std::vector<std::u16string> m_messages;
    double m_pi = 3.141592653589793;
    double m_tolerance = 1e-9;
    // Set when a coordinate text of the current read was refused; readGML then hands out nothing,
    // so a geometry never comes back with coordinates silently dropped.
    bool m_badCoordinates = false;

  private:
    // Which boundaries a polygon element takes, and whether it notes the common properties.
    enum class PolygonRings { WithCommonTags, Both, ExteriorOnly };
    bool readPolygonRings(IXMLReader* reader, std::u16string_view element, PolygonRings rings,
                          long code, long dimension, ComPtr<IPolygon>& polygon);
    bool readRingBoundary(IXMLReader* reader, std::u16string_view element, long code,
                          long dimension, ComPtr<IRing>& ring);
    bool readGeometryMembers(IXMLReader* reader, std::u16string_view element, long code,
                             long dimension, ComPtr<IGeometryArray>& geometries);
    bool readSurfaceMembers(IXMLReader* reader, std::u16string_view element, long code,
                            long dimension, ComPtr<IGeometryArray>& geometries);
    // The spatial reference of the last context code, so a coordinate list makes it once.
    ISpatialReference* SpatialReferenceOf(long code);
    static void DiscardErrorInfo();
    long m_cachedCode = -1;
    ComPtr<ISpatialReference> m_cachedSR;
};
