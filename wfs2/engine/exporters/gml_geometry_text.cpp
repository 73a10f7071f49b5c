/*
 * Reads geometries through the interfaces they answer and appends their positions as text.
 * Polygons and Parts break a geometry into rings or paths, whose points AppendPositions or
 * AppendPointAt then write. Position output all ends in AppendXY, which applies the separators,
 * axis order and envelope of the given style. The scratch point made in the constructor is
 * overwritten by each indexed read, so one instance must not be used by two threads at once.
 */
#include "wfs2/engine/exporters/gml_geometry_text.h"

#include "com/factory.h"
#include "geometry/clsids.h"
#include "geometry/collections.h"
#include "geometry/shapes.h"
#include "wfs2/intake/number_text.h"

GmlGeometryText::GmlGeometryText() {
    KwCreateInstance(CLSID_PointGeometry, m_scratch);
}

void GmlGeometryText::AppendXY(std::string& out, double x, double y, double z,
                               const GmlPositionStyle& style) {
    // The envelope grows before the swap is applied, so its bounds stay in x, y order. With x 10
    // and y 50, swap writes 50 first, but minX still takes 10.
    if (style.envelope) style.envelope->Extend(x, y);
    AppendDouble(out, style.swap ? y : x);
    out += style.coordinateSeparator;
    AppendDouble(out, style.swap ? x : y);
    if (style.z) {
        out += style.coordinateSeparator;
        AppendDouble(out, z);
    }
}

bool GmlGeometryText::AppendPoint(std::string& out, IGeometry* geometry,
                                  const GmlPositionStyle& style) {
    ComPtr<IPoint> point = QueryAs<IPoint>(geometry);
    // The type test comes before any output, so a false result leaves out unchanged and the caller
    // can try another geometry kind.
    if (!point) return false;
    double x = 0, y = 0, z = 0;
    point->QueryCoords(&x, &y);
    if (style.z) point->get_Z(&z);
    AppendXY(out, x, y, z, style);
    return true;
}

long GmlGeometryText::PointCount(IGeometry* geometry) {
    ComPtr<IPointCollection> points = QueryAs<IPointCollection>(geometry);
    LONG count = 0;
    // -1 keeps "not a point collection" apart from a collection that is present but empty, which
    // gives 0.
    if (!points || FAILED(points->get_PointCount(&count))) return -1;
    return count;
}

bool GmlGeometryText::AppendPointAt(std::string& out, IGeometry* geometry, long index,
                                    const GmlPositionStyle& style) {
    ComPtr<IPointCollection> points = QueryAs<IPointCollection>(geometry);
    if (!points || !m_scratch || FAILED(points->QueryPoint(index, m_scratch.Get()))) return false;
    double x = 0, y = 0, z = 0;
    m_scratch->QueryCoords(&x, &y);
    if (style.z) m_scratch->get_Z(&z);
    AppendXY(out, x, y, z, style);
    return true;
}

bool GmlGeometryText::AppendPositions(std::string& out, IGeometry* geometry,
                                      const GmlPositionStyle& style) {
    ComPtr<IPointCollection> points = QueryAs<IPointCollection>(geometry);
    LONG count = 0;
    if (!points || !m_scratch || FAILED(points->get_PointCount(&count))) return false;
    for (LONG i = 0; i < count; ++i) {
        // A failure here leaves the earlier positions in out; a caller that needs all or nothing
        // must cut the text back itself.
        if (FAILED(points->QueryPoint(i, m_scratch.Get()))) return false;
        double x = 0, y = 0, z = 0;
        m_scratch->QueryCoords(&x, &y);
        if (style.z) m_scratch->get_Z(&z);
        // The separator goes before every position except the first, so the list has no trailing
        // separator and an empty collection adds nothing.
        if (i > 0) out += style.tupleSeparator;
        AppendXY(out, x, y, z, style);
    }
    return true;
}

bool GmlGeometryText::Parts(IGeometry* geometry, std::vector<ComPtr<IGeometry>>& parts) {
    parts.clear();
    ComPtr<IGeometryCollection> collection = QueryAs<IGeometryCollection>(geometry);
    LONG count = 0;
    if (!collection || FAILED(collection->get_GeometryCount(&count))) return false;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> part;
        // A part that cannot be fetched is skipped while the result stays true, so parts may hold
        // fewer entries than the collection's count.
        if (SUCCEEDED(collection->get_Geometry(i, part.Put())) && part)
            parts.push_back(std::move(part));
    }
    return true;
}

namespace {
// The geometries of a bag, in order.
void BagMembers(IUnknown* bag, std::vector<ComPtr<IGeometry>>& members) {
    members.clear();
    ComPtr<IEnumGeometry> items = QueryAs<IEnumGeometry>(bag);
    if (!items) return;
    // The enumerator keeps its own position, so it is rewound in case the bag was walked before.
    items->Reset();
    for (;;) {
        ComPtr<IGeometry> item;
        // The end of the bag and a failed Next both stop the loop; the members gathered so far are
        // kept.
        if (items->Next(item.Put()) != S_OK || !item) break;
        members.push_back(std::move(item));
    }
}
}  // namespace

bool GmlGeometryText::Polygons(IGeometry* geometry, std::vector<GmlPolygonRings>& polygons) {
    polygons.clear();
    ComPtr<IPolygonRings> rings = QueryAs<IPolygonRings>(geometry);
    if (!rings) {
        // Without ring classification every ring stands alone.
        std::vector<ComPtr<IGeometry>> parts;
        if (!Parts(geometry, parts)) return false;
        // Each part becomes an exterior with no interiors, so a hole would come out as a polygon
        // of its own.
        for (ComPtr<IGeometry>& part : parts) polygons.push_back({std::move(part), {}});
        return true;
    }
    ComPtr<IUnknown> exteriorBag;
    if (FAILED(rings->get_ExteriorRingBag(exteriorBag.Put())) || !exteriorBag) return false;
    std::vector<ComPtr<IGeometry>> exteriors;
    BagMembers(exteriorBag.Get(), exteriors);
    for (ComPtr<IGeometry>& exterior : exteriors) {
        GmlPolygonRings polygon;
        ComPtr<IRing> ring = exterior.As<IRing>();
        ComPtr<IUnknown> interiorBag;
        // An exterior whose interior rings cannot be obtained is still added, with an empty
        // interior list.
        if (ring && SUCCEEDED(rings->get_InteriorRingBag(ring.Get(), interiorBag.Put())) &&
            interiorBag)
            BagMembers(interiorBag.Get(), polygon.interiors);
        // The move empties exterior, so it has to follow the ring lookup above, which still needs
        // that pointer.
        polygon.exterior = std::move(exterior);
        polygons.push_back(std::move(polygon));
    }
    return true;
}

bool GmlGeometryText::HasZ(IGeometry* geometry) {
    ComPtr<IZAware> aware = QueryAs<IZAware>(geometry);
    VARIANT_BOOL z = VARIANT_FALSE;
    // Z counts as present only when the geometry answers IZAware and the call succeeds; a null
    // geometry gives false. The flag is compared with VARIANT_FALSE because VARIANT_TRUE is -1,
    // not 1.
    return aware && SUCCEEDED(aware->get_ZAware(&z)) && z != VARIANT_FALSE;
}
