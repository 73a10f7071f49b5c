// GML 3.2 aggregates that become flat geometry arrays (MultiSurface, MultiGeometry), and the
// Envelope.
#include <cmath>

#include "com/factory.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

LONG CountOf(const ComPtr<IGeometryArray>& geometries) {
    LONG count = 0;
    if (geometries) geometries->get_Count(&count);
    return count;
}

// One walk for both aggregates; Members offers a child to the member readers and yields an
// array when one accepts it.
template <class Parser, class Members>
bool ReadAggregate(Parser& parser, IXMLReader* reader, std::u16string_view element, long code,
                   long dimension, ComPtr<IGeometryArray>& geometries, Members&& members) {
    geometries.Reset();
    if (!isGml32(reader, element)) return false;
    parser.readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        parser.readGML321_CommonTags(reader);
        ComPtr<IGeometryArray> member;
        if (members(code, dimension, member)) parser.appendArray(member.Get(), made.Get());
        return false;
    });
    if (CountOf(made) <= 0) return false;
    geometries = std::move(made);
    return true;
}

bool IsZAwarePoint(IPoint* point) {
    ComPtr<IZAware> zAware;
    VARIANT_BOOL aware = VARIANT_FALSE;
    if (point && SUCCEEDED(point->QueryInterface(IidOf<IZAware>(), zAware.PutVoid())))
        zAware->get_ZAware(&aware);
    return aware != VARIANT_FALSE;
}

}  // namespace

bool GmlParser::readGML321_MultiSurface(IXMLReader* reader, long code, long dimension,
                                        ComPtr<IGeometryArray>& geometries) {
    return ReadAggregate(*this, reader, u"MultiSurface", code, dimension, geometries,
                         [&](long c, long d, ComPtr<IGeometryArray>& member) {
                             return readGML321_surfaceMember(reader, c, d, member) ||
                                    readGML321_surfaceMembers(reader, c, d, member);
                         });
}

bool GmlParser::readGML321_MultiGeometry(IXMLReader* reader, long code, long dimension,
                                         ComPtr<IGeometryArray>& geometries) {
    return ReadAggregate(*this, reader, u"MultiGeometry", code, dimension, geometries,
                         [&](long c, long d, ComPtr<IGeometryArray>& member) {
                             return readGML321_geometryMember(reader, c, d, member) ||
                                    readGML321_geometryMembers(reader, c, d, member);
                         });
}

bool GmlParser::readGML321_Envelope(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IEnvelope>& envelope) {
    envelope.Reset();
    if (!isGml32(reader, u"Envelope")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IMultipoint> positions;
    if (FAILED(KwCreateInstance(CLSID_MultipointGeometry, positions)) || !positions) return false;
    positions->putref_SpatialReference(m_outputSR.Get());
    ComPtr<IPoint> lower, upper;
    ComPtr<IPoint> fromLower, fromUpper;  // the corners of an envelope made during the walk

    // The first two points of a collection, when it holds exactly two.
    auto takePair = [&](const ComPtr<IMultipoint>& points) {
        ComPtr<IPointCollection> collection;
        if (pointCount(points) != 2 || FAILED(points.As(collection))) return false;
        fromLower.Reset();
        fromUpper.Reset();
        collection->get_Point(0, fromLower.Put());
        collection->get_Point(1, fromUpper.Put());
        return fromLower && fromUpper;
    };
    walkChildren(reader, [&] {
        ComPtr<IPoint> point;
        // Both corners are read in the dimension in force: a lower corner fixed at two values
        // would refuse the usual three-dimensional envelope, or lose its lower height.
        if (readGML321_lowerCorner(reader, code, dimension, point)) {
            lower = std::move(point);
            return false;
        }
        if (readGML321_pos(reader, code, dimension, point)) {
            appendPoint(positions, point.Get());
            return takePair(positions);
        }
        ComPtr<IMultipoint> points;
        if (readGML321_coordinates(reader, code, dimension, points)) return takePair(points);
        if (readGML321_upperCorner(reader, code, dimension, point)) upper = std::move(point);
        return false;
    });
    // A complete pair of corners wins over positions read before the walk ended.
    if (lower && upper) {
        fromLower = lower;
        fromUpper = upper;
    }
    if (!fromLower || !fromUpper) return false;

    ComPtr<IEnvelope> made;
    if (FAILED(KwCreateInstance(CLSID_EnvelopeGeometry, made)) || !made) return false;
    made->putref_SpatialReference(m_outputSR.Get());
    made->put_LowerLeft(fromLower.Get());
    made->put_UpperRight(fromUpper.Get());
    // Heights come from the corners that carry one; the envelope is Z-aware when any does.
    const bool lowerZ = IsZAwarePoint(fromLower.Get());
    const bool upperZ = IsZAwarePoint(fromUpper.Get());
    if (lowerZ || upperZ) {
        double z = 0;
        if (lowerZ && SUCCEEDED(fromLower->get_Z(&z)) && std::isfinite(z)) made->put_ZMin(z);
        if (upperZ && SUCCEEDED(fromUpper->get_Z(&z)) && std::isfinite(z)) made->put_ZMax(z);
        markZAware(made);
    }
    envelope = std::move(made);
    return true;
}
