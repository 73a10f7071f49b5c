// GML 3.2 points and multipoints, with the point members a multipoint is made of.
#include "com/factory.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

// The position comes from a pos child, or else from the first point of a coordinates child. Each
// child is offered to the common tags first, and success is judged by whether point ended up set.
bool GmlParser::readGML321_Point(IXMLReader* reader, long code, long dimension,
                                 ComPtr<IPoint>& point) {
    point.Reset();
    if (!isGml32(reader, u"Point")) return false;
    readSrsAttributes(reader, code, dimension);
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        if (readGML321_pos(reader, code, dimension, point)) return true;
        ComPtr<IMultipoint> points;
        if (readGML321_coordinates(reader, code, dimension, points)) {
            ComPtr<IPointCollection> collection;
            // The coordinates reader delivers a multipoint, of which a Point needs just the entry
            // at index 0; further entries are ignored.
            if (SUCCEEDED(points.As(collection))) collection->get_Point(0, point.Put());
        }
        // The answer is true once a point is there, unlike in the collecting readers below, which
        // answer false for every child.
        return static_cast<bool>(point);
    });
    return static_cast<bool>(point);
}

bool GmlParser::readGML321_pointMember(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IPoint>& point) {
    point.Reset();
    if (!isGml32(reader, u"pointMember")) return false;
    readSrsAttributes(reader, code, dimension);
    // readGML321_Point clears point on entry, so trying it on a further child after a hit would
    // lose the point. Passing its result back to the walk is what prevents that.
    walkChildren(reader, [&] { return readGML321_Point(reader, code, dimension, point); });
    return static_cast<bool>(point);
}

bool GmlParser::readGML321_pointMembers(IXMLReader* reader, long code, long dimension,
                                        ComPtr<IPointArray>& points) {
    points.Reset();
    if (!isGml32(reader, u"pointMembers")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IPointArray> made;
    if (FAILED(KwCreateInstance(CLSID_PointArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        ComPtr<IPoint> point;
        // The answer of readGML321_Point guards the Add, so a child that gives no point puts no
        // null entry into the array.
        if (readGML321_Point(reader, code, dimension, point)) made->Add(point.Get());
        return false;
    });
    LONG count = 0;
    made->get_Count(&count);
    // An element without a usable point is refused, and points stays null because made is handed
    // over only below.
    if (count <= 0) return false;
    if (dimension == 3) markZAware(made);
    points = std::move(made);
    return true;
}

bool GmlParser::readGML321_MultiPoint(IXMLReader* reader, long code, long dimension,
                                      ComPtr<IMultipoint>& multipoint) {
    multipoint.Reset();
    if (!isGml32(reader, u"MultiPoint")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IMultipoint> made;
    if (FAILED(KwCreateInstance(CLSID_MultipointGeometry, made)) || !made) return false;
    // The output spatial reference is set while the multipoint is still empty, before appendPoint
    // is called on it.
    made->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        ComPtr<IPoint> point;
        // A pointMember gives one point and a pointMembers an array, and both end up in the same
        // multipoint in document order. For example, one pointMember followed by a pointMembers
        // with 3 points gives 4 points.
        if (readGML321_pointMember(reader, code, dimension, point)) {
            appendPoint(made, point.Get());
            return false;
        }
        ComPtr<IPointArray> points;
        if (readGML321_pointMembers(reader, code, dimension, points)) {
            LONG count = 0;
            points->get_Count(&count);
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IPoint> member;
                // A point that can't be fetched is left out without giving up the others.
                if (SUCCEEDED(points->get_Element(i, member.Put())))
                    appendPoint(made, member.Get());
            }
        }
        return false;
    });
    if (pointCount(made) <= 0) return false;
    if (dimension == 3) markZAware(made);
    multipoint = std::move(made);
    return true;
}
