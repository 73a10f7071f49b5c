// GML 3.2 polygons and surfaces: the polygon patches, and the surface containers that collect
// their polygons into one flat geometry array.
#include "com/factory.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

namespace {

// Null arrays and failed counts both give 0, so the containers below refuse them with the same
// test as an empty array.
LONG CountOf(const ComPtr<IGeometryArray>& geometries) {
    LONG count = 0;
    if (geometries) geometries->get_Count(&count);
    return count;
}

// A null polygon is skipped without complaint. readGML321_patches depends on this, since its
// unsupported kinds can reach the call with no polygon set.
void AddPolygon(const ComPtr<IPolygon>& polygon, const ComPtr<IGeometryArray>& target) {
    ComPtr<IGeometry> geometry;
    if (polygon && SUCCEEDED(polygon.As(geometry))) target->Add(geometry.Get());
}

}  // namespace

// All four polygon elements are read here and differ in the name and in the rings value, which
// decides whether common tags are read and whether interior rings are accepted. Rings are added in
// document order with no change to their direction.
bool GmlParser::readPolygonRings(IXMLReader* reader, std::u16string_view element,
                                 PolygonRings rings, long code, long dimension,
                                 ComPtr<IPolygon>& polygon) {
    polygon.Reset();
    if (!isGml32(reader, element)) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryCollection> made;
    if (FAILED(KwCreateInstance(CLSID_PolygonGeometry, made)) || !made) return false;
    ComPtr<IPolygon> result;
    // made and result are two interfaces of one polygon object: rings are added through the first,
    // while the spatial reference and the Z mark are set through the second. Rings added through
    // made are therefore part of result.
    if (FAILED(made.As(result))) return false;
    result->putref_SpatialReference(m_outputSR.Get());
    walkChildren(reader, [&] {
        if (rings == PolygonRings::WithCommonTags) readGML321_CommonTags(reader);
        ComPtr<IRing> ring;
        // ExteriorOnly keeps the interior reader from being called, so an interior element inside
        // a Triangle or Rectangle adds no ring.
        if (readGML321_exterior(reader, code, dimension, ring) ||
            (rings != PolygonRings::ExteriorOnly &&
             readGML321_interior(reader, code, dimension, ring)))
            made->AddGeometry(ring.Get(), nullptr, nullptr);
        return false;
    });
    LONG count = 0;
    made->get_GeometryCount(&count);
    // Without a single ring the polygon is refused and the output stays null, so the surface
    // containers don't collect empty polygons.
    if (count <= 0) return false;
    if (dimension == 3) markZAware(result);
    polygon = std::move(result);
    return true;
}

// This is the one polygon element whose children are also offered to the common tags reader.
bool GmlParser::readGML321_Polygon(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IPolygon>& polygon) {
    return readPolygonRings(reader, u"Polygon", PolygonRings::WithCommonTags, code, dimension,
                            polygon);
}

bool GmlParser::readGML321_PolygonPatch(IXMLReader* reader, long code, long dimension,
                                        ComPtr<IPolygon>& polygon) {
    return readPolygonRings(reader, u"PolygonPatch", PolygonRings::Both, code, dimension, polygon);
}

// The shape itself is not checked: the exterior ring is taken with whatever points it has, and
// Rectangle is read in the same way.
bool GmlParser::readGML321_Triangle(IXMLReader* reader, long code, long dimension,
                                    ComPtr<IPolygon>& polygon) {
    return readPolygonRings(reader, u"Triangle", PolygonRings::ExteriorOnly, code, dimension,
                            polygon);
}

bool GmlParser::readGML321_Rectangle(IXMLReader* reader, long code, long dimension,
                                     ComPtr<IPolygon>& polygon) {
    return readPolygonRings(reader, u"Rectangle", PolygonRings::ExteriorOnly, code, dimension,
                            polygon);
}

bool GmlParser::readGML321_patches(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!isGml32(reader, u"patches")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        ComPtr<IPolygon> polygon;
        // The chain stops at the first reader that answers true. The kinds that are not
        // implemented leave polygon null, so AddPolygon adds nothing for them: a Triangle, a Cone
        // and a Rectangle give an array of 2 polygons.
        if (readGML321_Triangle(reader, code, dimension, polygon) ||
            readGML321_PolygonPatch(reader, code, dimension, polygon) ||
            readGML321_NotImplemented(reader, u"Sphere", u"Sphere") ||
            readGML321_Rectangle(reader, code, dimension, polygon) ||
            readGML321_NotImplemented(reader, u"Cone", u"Cone") ||
            readGML321_NotImplemented(reader, u"Cylinder", u"Cylinder"))
            AddPolygon(polygon, made);
        return false;
    });
    // There is no Z mark here or in the containers below, because readPolygonRings has already set
    // it on each polygon from the dimension that applied there.
    if (CountOf(made) <= 0) return false;
    geometries = std::move(made);
    return true;
}

bool GmlParser::readGML321_Surface(IXMLReader* reader, long code, long dimension,
                                   ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!isGml32(reader, u"Surface")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        ComPtr<IGeometryArray> members;
        // The polygons are moved up into the array of the surface, so the caller gets one flat
        // list and can't tell which patches element a polygon came from.
        if (readGML321_patches(reader, code, dimension, members))
            appendArray(members.Get(), made.Get());
        // These two are offered to the not-implemented reader and add no polygons. A Surface that
        // has nothing else ends with a count of 0 and is refused.
        readGML321_NotImplemented(reader, u"polygonPatches", u"polygonPatches");
        readGML321_NotImplemented(reader, u"trianglePatches", u"trianglePatches");
        return false;
    });
    if (CountOf(made) <= 0) return false;
    geometries = std::move(made);
    return true;
}

// This is the centre of a recursion: a member may hold an OrientableSurface or a CompositeSurface,
// and those come back here through baseSurface and surfaceMember. Each level appends its result to
// the array of the level above, so nesting disappears. A composite of one Polygon and one Surface
// with 2 patches gives 3 polygons.
bool GmlParser::readSurfaceMembers(IXMLReader* reader, std::u16string_view element, long code,
                                   long dimension, ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!isGml32(reader, element)) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        readGML321_NotImplemented(reader, u"PolyhedralSurface", u"PolyhedralSurface");
        ComPtr<IGeometryArray> members;
        // These readers deliver arrays and a Polygon delivers a single geometry, hence the two
        // ways of adding. Each array reader clears members on entry, so a failed try leaves
        // nothing behind for the next.
        if (readGML321_OrientableSurface(reader, code, dimension, members) ||
            readGML321_Surface(reader, code, dimension, members) ||
            readGML321_CompositeSurface(reader, code, dimension, members)) {
            appendArray(members.Get(), made.Get());
            return false;
        }
        readGML321_NotImplemented(reader, u"TriangulatedSurface", u"TriangulatedSurface");
        readGML321_NotImplemented(reader, u"Tin", u"Tin");
        ComPtr<IPolygon> polygon;
        if (readGML321_Polygon(reader, code, dimension, polygon)) AddPolygon(polygon, made);
        return false;
    });
    if (CountOf(made) <= 0) return false;
    geometries = std::move(made);
    return true;
}

// Shares the reader of surfaceMember, so a base surface may be any kind that a member may be,
// including another orientable or composite surface.
bool GmlParser::readGML321_baseSurface(IXMLReader* reader, long code, long dimension,
                                       ComPtr<IGeometryArray>& geometries) {
    return readSurfaceMembers(reader, u"baseSurface", code, dimension, geometries);
}

bool GmlParser::readGML321_surfaceMember(IXMLReader* reader, long code, long dimension,
                                         ComPtr<IGeometryArray>& geometries) {
    return readSurfaceMembers(reader, u"surfaceMember", code, dimension, geometries);
}

bool GmlParser::readGML321_surfaceMembers(IXMLReader* reader, long code, long dimension,
                                          ComPtr<IGeometryArray>& geometries) {
    return readSurfaceMembers(reader, u"surfaceMembers", code, dimension, geometries);
}

// The orientation is not applied: the polygon classifies its rings by nesting, not by direction.
bool GmlParser::readGML321_OrientableSurface(IXMLReader* reader, long code, long dimension,
                                             ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!isGml32(reader, u"OrientableSurface")) return false;
    readSrsAttributes(reader, code, dimension);
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        // readGML321_baseSurface clears geometries on entry, so its result must go back to the
        // walk: trying it on a later child after a hit would lose the surface.
        return readGML321_baseSurface(reader, code, dimension, geometries);
    });
    return static_cast<bool>(geometries);
}

// Every member counts: a composite is the union of all its surfaces.
bool GmlParser::readGML321_CompositeSurface(IXMLReader* reader, long code, long dimension,
                                            ComPtr<IGeometryArray>& geometries) {
    geometries.Reset();
    if (!isGml32(reader, u"CompositeSurface")) return false;
    readSrsAttributes(reader, code, dimension);
    ComPtr<IGeometryArray> made;
    if (FAILED(KwCreateInstance(CLSID_GeometryArray, made)) || !made) return false;
    walkChildren(reader, [&] {
        readGML321_CommonTags(reader);
        ComPtr<IGeometryArray> members;
        // A member that gives no polygon is passed over, and the composite is refused only if none
        // of them gives one.
        if (readGML321_surfaceMember(reader, code, dimension, members))
            appendArray(members.Get(), made.Get());
        return false;
    });
    if (CountOf(made) <= 0) return false;
    geometries = std::move(made);
    return true;
}
