/*
 * Runs spatial filters and output references against the sample workspace and compares the object
 * ids or geometries that come back. Spatial builds each filter from WKT, and the relation cases
 * are answered twice: by the table under test and by GEOS on the same file, so a wrong expectation
 * shows as well as a wrong result. The other tests cover filters in another reference, refused
 * input, a where clause beside the spatial one, and the form in which geometries are handed out.
 */
#include <gtest/gtest.h>

#include "gdb_test_support.h"
#include "geometry/ogr_bridge.h"

#include <ogrsf_frmts.h>

namespace {

using namespace gdb_test;

// Builds a platform geometry from WKT by way of OGR. An `epsg` of 0 skips the lookup and gives a
// geometry without a reference.
ComPtr<IGeometry> Geometry(const char* wkt, LONG epsg = 4326) {
    OGRGeometry* g = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &g), OGRERR_NONE) << wkt;
    // createFromWkt hands over a raw object; the owner frees it on return, after the conversion
    // has read it.
    OGRGeometryUniquePtr owned(g);
    ComPtr<ISpatialReference> sr;
    if (epsg) ogr_bridge::SpatialReferenceFromEpsg(epsg, sr.Put());
    ComPtr<IGeometry> out;
    EXPECT_EQ(ogr_bridge::GeometryFromOgr(*owned, sr.Get(), out.Put()), S_OK) << wkt;
    return out;
}

ComPtr<IQueryFilter> Spatial(const char* wkt, LONG relation, const char16_t* pattern = u"",
                             LONG epsg = 4326) {
    ComPtr<IQueryFilter> f = Filter(u"", u"*", nullptr, true);
    // The same object seen through its spatial interface, so what is set through `s` holds for the
    // `f` that is returned.
    ComPtr<ISpatialFilter> s = f.As<ISpatialFilter>();
    s->putref_Geometry(Geometry(wkt, epsg).Get());
    BString shape(u"geom"), p(pattern);
    // The field name is fixed, so this helper suits only layers whose geometry column is "geom".
    s->put_GeometryField(shape.Get());
    s->put_SpatialRel(relation);
    s->put_SpatialRelDescription(p.Get());
    return f;
}

// One query and the ids it must give. `pattern` matters for spatialRelRelation only and is empty
// otherwise; `expected` has to be in the order of the rows, because whole vectors are compared.
struct RelationCase {
    const char* layer;
    const char* wkt;
    LONG relation;
    const char16_t* pattern;
    std::vector<LONG> expected;
};

class SpatialRelation : public testing::TestWithParam<RelationCase> {};

// Each code on a hand-made case; the features are the first operand, the filter the second. The
// expected rows are checked against GEOS (through OGR) for every feature of the layer as well.
TEST_P(SpatialRelation, SelectsTheFeaturesInThatRelationToTheFilter) {
    const RelationCase& c = GetParam();
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> table = OpenTable(ws.Get(), c.layer);
    HRESULT hr = S_OK;
    std::vector<LONG> got = Oids(table.Get(), Spatial(c.wkt, c.relation, c.pattern).Get(), &hr);
    ASSERT_EQ(hr, S_OK) << LastError();
    EXPECT_EQ(got, c.expected);

    // A second, read-only opening of the sample, independent of the workspace, for the answer by
    // GEOS.
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(SamplePath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer* layer = ds->GetLayerByName(c.layer);
    OGRGeometry* filter = nullptr;
    OGRGeometryFactory::createFromWkt(c.wkt, nullptr, &filter);
    OGRGeometryUniquePtr owned(filter);
    std::vector<LONG> geos;
    for (auto& f : *layer) {
        const OGRGeometry* g = f->GetGeometryRef();
        bool match = false;
        // The feature is the receiver and the filter the argument, and swapping them would change
        // the result: a road within the square is not a square within the road.
        switch (c.relation) {
            case spatialRelIntersects:
                match = g->Intersects(filter);
                break;
            case spatialRelTouches:
                match = g->Touches(filter);
                break;
            case spatialRelOverlaps:
                match = g->Overlaps(filter);
                break;
            case spatialRelCrosses:
                match = g->Crosses(filter);
                break;
            case spatialRelContains:
                match = g->Contains(filter);
                break;
            case spatialRelWithin:
                match = g->Within(filter);
                break;
            // Knows just the two patterns of the table below: "FF*FF****" is disjoint, checked as
            // not intersecting, and any other is taken as equality, checked as each lying within
            // the other. A case with a new pattern needs its own branch here.
            case spatialRelRelation:
                match = std::u16string_view(c.pattern) == u"FF*FF****"
                            ? !g->Intersects(filter)
                            : (g->Within(filter) && filter->Within(g));
                break;
            // The envelope and index relations compare bounding boxes only. POINT (3 3) lies in
            // the hole of parcel 1, which therefore does not contain it, but it is inside the
            // parcel's box and so matches here.
            default: {
                OGREnvelope a, b;
                g->getEnvelope(&a);
                filter->getEnvelope(&b);
                match = a.Intersects(b);
            }
        }
        if (match) geos.push_back(static_cast<LONG>(f->GetFID()));
    }
    EXPECT_EQ(got, geos);
}

// Reaches one unit past the square from 0 to 10 on each side, so it encloses parcel 1 whole but
// cuts through the wedge, parcel 3, at x = 11.
constexpr const char* kAroundSquare = "POLYGON ((-1 -1, 11 -1, 11 11, -1 11, -1 -1))";
// The hole from 2 to 4 is what tells this filter from the one above: road 2 lies in it, so it is
// within kAroundSquare but disjoint from this polygon.
constexpr const char* kHoledSquare =
    "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2))";

// Some cases differ in one detail. POINT (10 5) lies on the edge shared by parcels 1 and 3, so
// both touch it and neither contains it. The equality case lists the far square's corners from
// another start, because equal shapes need not have equal vertex lists.
INSTANTIATE_TEST_SUITE_P(
    Codes, SpatialRelation,
    testing::Values(
        // parcels: 1 holed square, 2 far square, 3 wedge sharing the square's right edge.
        RelationCase{"parcels", kAroundSquare, spatialRelIntersects, u"", {1, 3}},
        RelationCase{"parcels", kAroundSquare, spatialRelWithin, u"", {1}},
        RelationCase{"parcels", kAroundSquare, spatialRelOverlaps, u"", {3}},
        RelationCase{"parcels", "POINT (5 5)", spatialRelContains, u"", {1}},
        RelationCase{"parcels", "POINT (3 3)", spatialRelContains, u"", {}},
        RelationCase{"parcels", "POINT (10 5)", spatialRelTouches, u"", {1, 3}},
        RelationCase{"parcels", kAroundSquare, spatialRelRelation, u"FF*FF****", {2}},
        RelationCase{"parcels",
                     "POLYGON ((30 30, 20 30, 20 20, 30 20, 30 30))",
                     spatialRelRelation,
                     u"T*F**FFF*",
                     {2}},
        RelationCase{"parcels", "POINT (3 3)", spatialRelEnvelopeIntersects, u"", {1}},
        RelationCase{"parcels", "POINT (3 3)", spatialRelIndexIntersects, u"", {1}},
        // roads: 1 crosses the square, 2 lies in its hole, 3 runs along its edge, 4 far away.
        RelationCase{"roads", kHoledSquare, spatialRelIntersects, u"", {1, 3}},
        RelationCase{"roads", kHoledSquare, spatialRelCrosses, u"", {1}},
        RelationCase{"roads", kHoledSquare, spatialRelTouches, u"", {3}},
        RelationCase{"roads", kHoledSquare, spatialRelWithin, u"", {}},
        RelationCase{"roads", kAroundSquare, spatialRelWithin, u"", {2, 3}},
        RelationCase{"roads", kHoledSquare, spatialRelRelation, u"FF*FF****", {2, 4}},
        // multi-geometries
        RelationCase{"regions", "POINT (7.5 7.5)", spatialRelIntersects, u"", {}},
        RelationCase{"regions", "POINT (6.5 6.5)", spatialRelIntersects, u"", {1}},
        RelationCase{"rivers", kAroundSquare, spatialRelWithin, u"", {1, 2}},
        RelationCase{"stations", "POINT (2 2)", spatialRelContains, u"", {1}}));

TEST(SpatialFilter, AFilterGeometryInAnotherReferenceIsProjectedFirst) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> places = OpenTable(ws.Get(), "places");
    // Around Zürich (8.54 47.37) in Web Mercator.
    const char* box =
        "POLYGON ((940000 5990000, 960000 5990000, 960000 6020000, 940000 6020000, 940000 "
        "5990000))";
    HRESULT hr = S_OK;
    // The box spans about 8.44 to 8.62 degrees of longitude, and Zürich's 8.54 is about 950668 m.
    // If the metres were compared with the table's degrees as they stand, no place would match.
    EXPECT_EQ(Oids(places.Get(), Spatial(box, spatialRelIntersects, u"", 3857).Get(), &hr),
              (std::vector<LONG>{1}));
    EXPECT_EQ(hr, S_OK) << LastError();
}

TEST(SpatialFilter, BadRelationsAndFieldsAreRefused) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> parcels = OpenTable(ws.Get(), "parcels");
    HRESULT hr = S_OK;
    // "XX" is no nine-character pattern. The ids are ignored; the code and the error text are what
    // count.
    Oids(parcels.Get(), Spatial(kAroundSquare, spatialRelRelation, u"XX").Get(), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_NE(LastError().find("DE-9IM"), std::string::npos);

    ComPtr<IQueryFilter> f = Spatial(kAroundSquare, spatialRelIntersects);
    BString other(u"label");
    // Replaces the "geom" that Spatial has set, so the filter geometry itself is good and only the
    // field name is at fault.
    f.As<ISpatialFilter>()->put_GeometryField(other.Get());
    Oids(parcels.Get(), f.Get(), &hr);
    EXPECT_EQ(hr, GDB_E_FIELD_NOT_FOUND);

    // A plain query filter has no spatial interface.
    EXPECT_FALSE(Filter().As<ISpatialFilter>());
}

TEST(SpatialFilter, SpatialAndWhereConstraintsCombine) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> roads = OpenTable(ws.Get(), "roads");
    // By itself this filter selects roads 1 and 3, as the relation cases show, so the where clause
    // has to take away road 1.
    ComPtr<IQueryFilter> f = Spatial(kHoledSquare, spatialRelIntersects);
    BString where(u"lanes = 1");
    f->put_WhereClause(where.Get());
    EXPECT_EQ(Oids(roads.Get(), f.Get()), (std::vector<LONG>{3}));
    LONG count = 0;
    // Counting goes through another method than reading rows and must apply both constraints too.
    ASSERT_EQ(roads->RowCount(f.Get(), &count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST(OutputSpatialReference, ReprojectsRowsAndBackWithinANanodegree) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> places = OpenTable(ws.Get(), "places");
    ComPtr<ISpatialReference> mercator, wgs84;
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromEpsg(3857, mercator.Put()), S_OK);
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromEpsg(4326, wgs84.Put()), S_OK);
    ComPtr<IQueryFilter> f = Filter(u"", u"geom");
    BString shape(u"geom");
    // The reference is set for a field by name and affects the rows handed out, not those stored.
    ASSERT_EQ(f->put_OutputSpatialReference(shape.Get(), mercator.Get()), S_OK);

    // The expected places in the order of the rows; `i` walks along both arrays.
    const double lon[] = {8.54, 19.94, -87.9, 139.69, 0};
    const double lat[] = {47.37, 50.06, 41.98, 35.69, 0};
    ComPtr<ICursor> cursor;
    ASSERT_EQ(places->Search(f.Get(), VARIANT_FALSE, cursor.Put()), S_OK);
    ComPtr<IRow> row;
    int i = 0;
    while (cursor->NextRow(row.Put()) == S_OK) {
        Variant v;
        // The filter asks for "geom" alone, yet it is read at index 1, the same index as in the
        // unfiltered search further down.
        row->get_Value(1, v.Put());
        ASSERT_EQ(v.vt, VT_UNKNOWN);
        ComPtr<IPoint> p = ComPtr<IUnknown>(v.punkVal).As<IPoint>();
        ASSERT_TRUE(p);
        ComPtr<ISpatialReference> sr;
        p->get_SpatialReference(sr.Put());
        LONG code = 0;
        sr->get_FactoryCode(&code);
        EXPECT_EQ(code, 3857);
        double x, y;
        p->QueryCoords(&x, &y);
        // In Web Mercator x is linear in longitude, about 111319.49 m a degree, so 8.54 gives
        // about 950668. y is not linear and is checked only after the way back.
        EXPECT_NEAR(x, lon[i] * 20037508.342789244 / 180.0, 1e-3);
        // Project changes the point itself, so the next QueryCoords reads degrees. The tolerance
        // of 1e-9 degrees is about a tenth of a millimetre.
        ASSERT_EQ(p->Project(wgs84.Get()), S_OK);
        p->QueryCoords(&x, &y);
        EXPECT_NEAR(x, lon[i], 1e-9);
        EXPECT_NEAR(y, lat[i], 1e-9);
        ++i;
    }
    // Guards against a loop that ends early, which would otherwise leave places unchecked without
    // failing.
    EXPECT_EQ(i, 5);
}

TEST(OutputSpatialReference, GeometriesOfEachKindComeAsPlatformGeometries) {
    ComPtr<IWorkspace> ws = OpenSample();
    // Lines and multi-lines share one interface, as do polygons and multi-polygons; the parts are
    // inside the geometry. Multipoints have an interface of their own.
    struct Case {
        const char* layer;
        IID iid;
    } cases[] = {{"places", IidOf<IPoint>()},    {"stations", IidOf<IMultipoint>()},
                 {"roads", IidOf<IPolyline>()},  {"rivers", IidOf<IPolyline>()},
                 {"parcels", IidOf<IPolygon>()}, {"regions", IidOf<IPolygon>()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        ComPtr<ICursor> cursor;
        ASSERT_EQ(OpenTable(ws.Get(), c.layer)->Search(nullptr, VARIANT_TRUE, cursor.Put()), S_OK);
        ComPtr<IRow> row;
        ASSERT_EQ(cursor->NextRow(row.Put()), S_OK);
        Variant v;
        row->get_Value(1, v.Put());
        ASSERT_EQ(v.vt, VT_UNKNOWN);
        void* kind = nullptr;
        // A successful QueryInterface adds a reference, which has to be released by hand because
        // `kind` is a raw pointer.
        EXPECT_EQ(v.punkVal->QueryInterface(c.iid, &kind), S_OK);
        if (kind) static_cast<IUnknown*>(kind)->Release();
    }
    // The first parcel keeps its hole.
    ComPtr<IRow> row;
    ASSERT_EQ(OpenTable(ws.Get(), "parcels")->GetRow(1, row.Put()), S_OK);
    Variant v;
    row->get_Value(1, v.Put());
    ComPtr<IGeometryCollection> rings = ComPtr<IUnknown>(v.punkVal).As<IGeometryCollection>();
    ASSERT_TRUE(rings);
    LONG parts = 0;
    rings->get_GeometryCount(&parts);
    // The outer ring and the hole are two parts of one collection.
    EXPECT_EQ(parts, 2);
}

}  // namespace
