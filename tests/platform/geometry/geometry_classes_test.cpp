// The geometry classes as created by class id: kinds, type codes, collections, envelopes,
// clone and equality.
#include <cmath>

#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

// Drives the geometry classes through their COM interfaces: an object is made from its class id,
// changed through one interface and often read back through another obtained from the same object.
// A table of ClassCase rows feeds the checks that hold for seven classes alike, while separate
// tests cover arrays, points, point and part collections, envelopes, cloning and equality. Results
// are compared as pointers where identity matters, as WKT where the stored coordinates matter, and
// with Equal where the whole value counts. The tests build their own objects, so they need no
// order among themselves.
struct ClassCase {
    const char* name;
    CLSID clsid;
    LONG type;
    IID kind;
};

class GeometryClassTest : public ::testing::TestWithParam<ClassCase> {};

// Runs once per table row. A new object of each class is empty, has no spatial reference and
// answers for Z awareness and cloning; the row name goes into the failure text because the
// assertions are shared.
TEST_P(GeometryClassTest, CreatedByClassIdWithItsKindAndTypeCode) {
    const ClassCase& c = GetParam();
    ComPtr<IGeometry> g;
    ASSERT_EQ(KwCreateInstance(c.clsid, g), S_OK) << c.name;
    LONG type = -1;
    EXPECT_EQ(g->get_GeometryType(&type), S_OK);
    EXPECT_EQ(type, c.type) << c.name;
    ComPtr<IUnknown> kind;
    // The kind is asked for by IID because it differs from row to row, while As needs the
    // interface type at compile time.
    EXPECT_EQ(g->QueryInterface(c.kind, kind.PutVoid()), S_OK) << c.name;
    EXPECT_TRUE(g.As<IZAware>()) << c.name;
    EXPECT_TRUE(g.As<IClone>()) << c.name;
    // Starts as the opposite of the expected answer, so a getter that returned S_OK without
    // writing its result would still fail the test.
    VARIANT_BOOL empty = VARIANT_FALSE;
    EXPECT_EQ(g->get_IsEmpty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_TRUE) << c.name;
    ComPtr<ISpatialReference> sr;
    // Having no spatial reference is a normal state: the getter succeeds and hands out null, so
    // callers must test the pointer and not just the result code.
    EXPECT_EQ(g->get_SpatialReference(sr.Put()), S_OK);
    EXPECT_FALSE(sr);
}

// The lambda turns the row name into the test name, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, GeometryClassTest,
    ::testing::Values(
        ClassCase{"point", CLSID_PointGeometry, geometryPoint, IidOf<IPoint>()},
        ClassCase{"multipoint", CLSID_MultipointGeometry, geometryMultipoint,
                  IidOf<IPointCollection>()},
        ClassCase{"path", CLSID_PathGeometry, geometryPath, IidOf<IPath>()},
        ClassCase{"ring", CLSID_RingGeometry, geometryRing, IidOf<IRing>()},
        ClassCase{"polyline", CLSID_PolylineGeometry, geometryPolyline,
                  IidOf<IGeometryCollection>()},
        ClassCase{"polygon", CLSID_PolygonGeometry, geometryPolygon, IidOf<IPolygonRings>()},
        ClassCase{"envelope", CLSID_EnvelopeGeometry, geometryEnvelope, IidOf<IEnvelope>()}),
    [](const auto& info) { return std::string(info.param.name); });

// As gives a null pointer when the object lacks the interface, so a query can serve as a test of
// the kind. Paths hold points directly and polylines hold parts, which is why neither answers for
// the collection interface of the other.
TEST(GeometryKinds, KindInterfacesTellClassesApart) {
    ComPtr<IGeometry> path, ring, polyline;
    ASSERT_EQ(KwCreateInstance(CLSID_PathGeometry, path), S_OK);
    ASSERT_EQ(KwCreateInstance(CLSID_RingGeometry, ring), S_OK);
    ASSERT_EQ(KwCreateInstance(CLSID_PolylineGeometry, polyline), S_OK);
    EXPECT_FALSE(path.As<IRing>());
    EXPECT_FALSE(ring.As<IPath>());  // the kinds stay apart
    EXPECT_FALSE(path.As<IPolyline>());
    EXPECT_FALSE(polyline.As<IPolygon>());
    EXPECT_FALSE(polyline.As<IPointCollection>());
    EXPECT_FALSE(path.As<IGeometryCollection>());
}

// The array keeps the pointer it was given, unlike a point collection, which copies the point. The
// second element is therefore compared by address and not by coordinates.
TEST(GeometryArrays, HoldReferencesInOrderAndAnswerZAware) {
    ComPtr<IPointArray> points;
    ASSERT_EQ(KwCreateInstance(CLSID_PointArray, points), S_OK);
    auto a = Point(1, 2);
    auto b = Point(3, 4);
    ASSERT_EQ(points->Add(a.Get()), S_OK);
    ASSERT_EQ(points->Add(b.Get()), S_OK);
    LONG n = 0;
    points->get_Count(&n);
    EXPECT_EQ(n, 2);
    ComPtr<IPoint> second;
    ASSERT_EQ(points->get_Element(1, second.Put()), S_OK);
    EXPECT_EQ(second.Get(), b.Get());
    // Indexes run from 0 to count - 1, so with two elements 2 is the first index refused.
    EXPECT_EQ(points->get_Element(2, second.Put()), E_INVALIDARG);
    EXPECT_EQ(points->Add(nullptr), E_POINTER);

    // The Z flag belongs to the array object itself: it starts off and can be switched on while
    // the array is still empty.
    for (CLSID clsid : {CLSID_PointArray, CLSID_PathArray, CLSID_GeometryArray}) {
        ComPtr<IZAware> z;
        ASSERT_EQ(KwCreateInstance(clsid, z), S_OK);
        VARIANT_BOOL flag = VARIANT_TRUE;
        z->get_ZAware(&flag);
        EXPECT_EQ(flag, VARIANT_FALSE);
        z->put_ZAware(VARIANT_TRUE);
        z->get_ZAware(&flag);
        EXPECT_EQ(flag, VARIANT_TRUE);
    }
}

TEST(PointGeometry, CoordinatesZAndEmptiness) {
    ComPtr<IPoint> p;
    ASSERT_EQ(KwCreateInstance(CLSID_PointGeometry, p), S_OK);
    double x = 0;
    p->get_X(&x);
    // NaN marks a coordinate that was never set. It compares unequal even to itself, so only isnan
    // can detect it.
    EXPECT_TRUE(std::isnan(x));
    p->put_X(5);
    p->put_Y(52);
    // Z is stored although the point is not Z aware yet; the value and the flag are independent.
    p->put_Z(7);
    double qx = 0, qy = 0, z = 0;
    p->QueryCoords(&qx, &qy);
    p->get_Z(&z);
    EXPECT_EQ(qx, 5);
    EXPECT_EQ(qy, 52);
    EXPECT_EQ(z, 7);
    VARIANT_BOOL empty = VARIANT_TRUE;
    p->get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_FALSE);
    auto zAware = p.As<IZAware>();
    // The flag decides whether Z is written out: switching it on brings out the 7 stored earlier,
    // and switching it off again leaves only X and Y in the text.
    zAware->put_ZAware(VARIANT_TRUE);
    EXPECT_EQ(Wkt(p.Get()), "POINT Z (5 52 7)");
    zAware->put_ZAware(VARIANT_FALSE);
    EXPECT_EQ(Wkt(p.Get()), "POINT (5 52)");
}

// Covers the position arguments of AddPoint, the second being the index to insert before. A
// missing argument and a null pointer both mean no position, which appends.
TEST(PointCollection, AddsCopiesAtTheEndOrAtAnIndex) {
    ComPtr<IPointCollection> path;
    ASSERT_EQ(KwCreateInstance(CLSID_PathGeometry, path), S_OK);
    auto p = Point(1, 1);
    VARIANT missing = KwMissingArgument();
    ASSERT_EQ(path->AddPoint(p.Get(), &missing, &missing), S_OK);
    p->PutCoords(3, 3);  // the collection keeps its own copy
    ASSERT_EQ(path->AddPoint(p.Get(), nullptr, nullptr), S_OK);
    VARIANT before{};
    before.vt = VT_I4;
    // With (1 1) and (3 3) stored, inserting before index 1 moves (3 3) up to index 2 and puts (2
    // 2) between them.
    before.lVal = 1;
    auto mid = Point(2, 2);
    ASSERT_EQ(path->AddPoint(mid.Get(), &before, &missing), S_OK);
    EXPECT_EQ(Wkt(path.As<IGeometry>().Get()), "LINESTRING (1 1,2 2,3 3)");

    // An index beyond the three stored points is refused; it is not cut down to the end of the
    // collection.
    before.lVal = 9;
    EXPECT_EQ(path->AddPoint(mid.Get(), &before, &missing), E_INVALIDARG);
    // An empty point has no coordinates to copy, so adding it fails even where the position
    // arguments are valid.
    ComPtr<IPoint> empty;
    KwCreateInstance(CLSID_PointGeometry, empty);
    EXPECT_EQ(path->AddPoint(empty.Get(), &missing, &missing), E_INVALIDARG);
    ComPtr<IPoint> out;
    // Index 3 being out of range also shows that the two refused calls above added nothing: the
    // collection still holds three points.
    EXPECT_EQ(path->get_Point(3, out.Put()), E_INVALIDARG);
    EXPECT_EQ(path->get_Point(-1, out.Put()), E_INVALIDARG);
    ASSERT_EQ(path->get_Point(2, out.Put()), S_OK);
    double x = 0;
    out->get_X(&x);
    EXPECT_EQ(x, 3);
}

TEST(GeometryCollection, PartsTakeTheSpatialReferenceOfTheWhole) {
    auto wgs84 = Srs(4326);
    ComPtr<IGeometryCollection> line;
    ASSERT_EQ(KwCreateInstance(CLSID_PolylineGeometry, line), S_OK);
    // The reference is set on the whole before the path is added, and the path has none of its
    // own. The part read back must carry the very same object, so it is compared by pointer.
    line.As<IGeometry>()->putref_SpatialReference(wgs84.Get());
    ComPtr<IPointCollection> path;
    KwCreateInstance(CLSID_PathGeometry, path);
    AddPoint(path.Get(), 0, 0);
    AddPoint(path.Get(), 1, 1);
    VARIANT missing = KwMissingArgument();
    ASSERT_EQ(line->AddGeometry(path.As<IGeometry>().Get(), &missing, &missing), S_OK);
    ComPtr<IGeometry> part;
    ASSERT_EQ(line->get_Geometry(0, part.Put()), S_OK);
    ComPtr<ISpatialReference> sr;
    part->get_SpatialReference(sr.Put());
    EXPECT_EQ(sr.Get(), wgs84.Get());
    // A point is no part of a polyline.
    auto p = Point(1, 1);
    EXPECT_EQ(line->AddGeometry(p.Get(), &missing, &missing), E_INVALIDARG);
}

// One scenario whose steps build on each other: the envelope widened by the first unions is the
// clip box further down, and the one that started empty becomes the reference value.
TEST(Envelope, CornersCoordinatesUnionAndIntersection) {
    ComPtr<IEnvelope> e;
    ASSERT_EQ(KwCreateInstance(CLSID_EnvelopeGeometry, e), S_OK);
    auto ll = Point(1, 2);
    auto ur = Point(4, 6);
    // The corners are set one at a time on a new envelope, so the first call has to succeed while
    // the other corner is still to come.
    ASSERT_EQ(e->put_LowerLeft(ll.Get()), S_OK);
    ASSERT_EQ(e->put_UpperRight(ur.Get()), S_OK);
    double xmin, ymin, xmax, ymax;
    e->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(xmin, 1);
    EXPECT_EQ(ymin, 2);
    EXPECT_EQ(xmax, 4);
    EXPECT_EQ(ymax, 6);
    double w = 0, h = 0;
    e->get_Width(&w);
    e->get_Height(&h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 4);

    ComPtr<IEnvelope> other, empty;
    KwCreateInstance(CLSID_EnvelopeGeometry, other);
    KwCreateInstance(CLSID_EnvelopeGeometry, empty);
    // The bounds are sorted on the way in, giving x 3 to 10 and y -5 to 0. The union with x 1 to 4
    // and y 2 to 6 takes the smaller minima and larger maxima: x 1 to 10, y -5 to 6.
    other->PutCoords(10, 0, 3, -5);          // corners in any order
    ASSERT_EQ(e->Union(empty.Get()), S_OK);  // an empty one changes nothing
    ASSERT_EQ(e->Union(other.Get()), S_OK);
    e->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(xmin, 1);
    EXPECT_EQ(ymin, -5);
    EXPECT_EQ(xmax, 10);
    EXPECT_EQ(ymax, 6);
    ASSERT_EQ(empty->Union(other.Get()), S_OK);  // the union into an empty one is the other
    EXPECT_TRUE(Equal(empty.Get(), other.Get()));

    ComPtr<IEnvelope> far;
    KwCreateInstance(CLSID_EnvelopeGeometry, far);
    far->PutCoords(100, 100, 101, 101);
    // After the union this box lies wholly inside e, so the intersection must leave it as it was.
    // The formerly empty envelope still holds those bounds and serves for the comparison.
    ASSERT_EQ(other->Intersect(e.Get()), S_OK);
    EXPECT_TRUE(Equal(other.Get(), empty.Get()));
    // Boxes that do not meet give an empty envelope and S_OK, so callers have to ask for emptiness
    // rather than look for an error.
    ASSERT_EQ(other->Intersect(far.Get()), S_OK);
    VARIANT_BOOL isEmpty = VARIANT_FALSE;
    other->get_IsEmpty(&isEmpty);
    EXPECT_EQ(isEmpty, VARIANT_TRUE);
}

// The extremes sit on different corners: x 0 comes from the first, y 5 from the second, x 4 and y
// -1 from the third. Looking at a single pair of corners would miss one of them.
TEST(Envelope, OfAGeometryCoversItsPoints) {
    auto polygon = Polygon({Ring({{0, 0}, {2, 5}, {4, -1}})});
    ComPtr<IEnvelope> e;
    ASSERT_EQ(polygon->get_Envelope(e.Put()), S_OK);
    double xmin, ymin, xmax, ymax;
    e->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(xmin, 0);
    EXPECT_EQ(ymin, -1);
    EXPECT_EQ(xmax, 4);
    EXPECT_EQ(ymax, 5);
}

TEST(CloneAndEquality, CloneIsEqualAndIndependent) {
    auto wgs84 = Srs(4326);
    auto polygon = Polygon({Square(0, 0, 10), Square(2, 2, 2)});
    polygon->putref_SpatialReference(wgs84.Get());
    ComPtr<IClone> copy;
    ASSERT_EQ(polygon.As<IClone>()->Clone(copy.Put()), S_OK);
    EXPECT_TRUE(Equal(polygon.Get(), copy.Get()));
    VARIANT_BOOL identical = VARIANT_TRUE;
    // IsIdentical asks whether both pointers mean the same object, whereas IsEqual compares the
    // values; a clone is equal but not identical.
    polygon.As<IClone>()->IsIdentical(copy.Get(), &identical);
    EXPECT_EQ(identical, VARIANT_FALSE);

    // Changing a ring of the copy leaves the original alone.
    auto gc = copy.As<IGeometryCollection>();
    ComPtr<IGeometry> ring;
    ASSERT_EQ(gc->get_Geometry(1, ring.Put()), S_OK);
    auto p = Point(3, 3);
    // The ring handed out is the one inside the copy, so this write changes the copy itself: its
    // second ring no longer starts at (2 2). The WKT below shows that the original shares no
    // points with it.
    ring.As<IPointCollection>()->UpdatePoint(0, p.Get());
    EXPECT_FALSE(Equal(polygon.Get(), copy.Get()));
    EXPECT_EQ(Wkt(polygon.Get()), "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,2 4,4 4,4 2,2 2))");
}

// Changes one aspect at a time on otherwise equal geometries: the reference system, its absence,
// the Z flag and the geometry type each suffice to make them unequal.
TEST(CloneAndEquality, SpatialReferenceTypeAndZCount) {
    auto a = Point(1, 2, Srs(4326).Get());
    auto b = Point(1, 2, Srs(4326).Get());  // another object of the same system
    EXPECT_TRUE(Equal(a.Get(), b.Get()));
    auto c = Point(1, 2, Srs(3857).Get());
    EXPECT_FALSE(Equal(a.Get(), c.Get()));
    auto d = Point(1, 2);
    EXPECT_FALSE(Equal(a.Get(), d.Get()));
    // b was equal to a until here, so the flag alone accounts for the difference.
    b.As<IZAware>()->put_ZAware(VARIANT_TRUE);
    EXPECT_FALSE(Equal(a.Get(), b.Get()));

    ComPtr<IMultipoint> mp;
    KwCreateInstance(CLSID_MultipointGeometry, mp);
    // The same coordinates and the same system as a, leaving only the geometry type to tell them
    // apart.
    AddPoint(mp.As<IPointCollection>().Get(), 1, 2);
    mp->putref_SpatialReference(Srs(4326).Get());
    EXPECT_FALSE(Equal(a.Get(), mp.Get()));

    ComPtr<IClone> target;
    KwCreateInstance(CLSID_PointGeometry, target);
    // Assign carries over the spatial reference along with the coordinates; without it the result
    // would differ from a just as d does. A source of another geometry type is refused.
    EXPECT_EQ(target->Assign(a.As<IClone>().Get()), S_OK);
    EXPECT_TRUE(Equal(target.Get(), a.Get()));
    EXPECT_EQ(target->Assign(mp.As<IClone>().Get()), E_INVALIDARG);
}

}  // namespace
