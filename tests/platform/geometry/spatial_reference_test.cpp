// The spatial-reference factory, EPSG codes of references from OGR, and the axis-order rule.
#include "geometry/spatial_reference_impl.h"
#include "geometry_test_util.h"
#include "gml/xml_utils_axis.h"

namespace {

using namespace geometry_test;

TEST(SpatialReferenceFactory, KnownAndUnknownCodes) {
    ComPtr<ISpatialReferenceFactory> factory;
    ASSERT_EQ(KwCreateInstance(CLSID_SpatialReferenceFactory, factory), S_OK);
    // Each pass starts with an empty sr, so a reference left over from the previous code can't
    // make a later one pass. The codes mix geographic systems (4326, 4258) with projected ones.
    for (LONG code : {4326, 3857, 32633, 4258, 2154, 3035}) {
        ComPtr<ISpatialReference> sr;
        ASSERT_EQ(factory->CreateSpatialReference(code, sr.Put()), S_OK) << code;
        LONG got = 0;
        sr->get_FactoryCode(&got);
        EXPECT_EQ(got, code);
        // A reference made from a known code must not offer IUnknownCoordinateSystem. That
        // interface marks the object built from a null OGR reference in CustomAndMissingSystems.
        EXPECT_FALSE(sr.As<IUnknownCoordinateSystem>());
    }
    // Zero, a negative number and codes that name no system are all refused alike: the result is
    // E_INVALIDARG and the out pointer stays empty.
    for (LONG code : {0, -4326, 1, 999999, 123456789}) {
        ComPtr<ISpatialReference> sr;
        EXPECT_EQ(factory->CreateSpatialReference(code, sr.Put()), E_INVALIDARG) << code;
        EXPECT_FALSE(sr) << code;
    }
    VARIANT_BOOL geographic = VARIANT_FALSE;
    Srs(4326)->get_IsGeographic(&geographic);
    EXPECT_EQ(geographic, VARIANT_TRUE);
}

// One expectation for GmlSwapAxis. A true swap means that the definition puts latitude or northing
// first, so GML coordinates must be exchanged to get x before y.
struct AxisCase {
    LONG code;
    bool swap;
};

class GmlSwapAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(GmlSwapAxisTest, FollowsTheEpsgAxisOrder) {
    EXPECT_EQ(XmlUtils::GmlSwapAxis(GetParam().code), GetParam().swap) << GetParam().code;
}

// Being projected doesn't decide the answer: 3035 and 31468 are projected but have northing first,
// so they swap, while 3857 and 27700 have easting first and don't. Codes without a definition (0,
// -1, 999999) report no swap instead of failing.
INSTANTIATE_TEST_SUITE_P(Codes, GmlSwapAxisTest,
                         ::testing::Values(AxisCase{4326, true}, AxisCase{4258, true},
                                           AxisCase{4269, true}, AxisCase{3857, false},
                                           AxisCase{32633, false}, AxisCase{2154, false},
                                           AxisCase{3035, true}, AxisCase{31468, true},
                                           AxisCase{27700, false}, AxisCase{0, false},
                                           AxisCase{-1, false}, AxisCase{999999, false}));

TEST(SpatialReferenceFromOgr, EpsgCodeFromAuthorityOrIdentification) {
    OGRSpatialReference utm;
    utm.importFromEPSG(32633);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(&utm, sr.Put()), S_OK);
    LONG code = 0;
    sr->get_FactoryCode(&code);
    EXPECT_EQ(code, 32633);
    EXPECT_TRUE(ogr_bridge::SameSpatialReference(sr.Get(), Srs(32633).Get()));

    // The same system described without any authority is still recognised.
    OGRSpatialReference bare;
    // UTM zone 33 north on WGS84 is EPSG 32633. The projected system carries no code of its own
    // here, so the expected value has to come from matching its parameters.
    bare.SetWellKnownGeogCS("WGS84");
    bare.SetUTM(33, TRUE);
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(&bare, sr.Put()), S_OK);
    sr->get_FactoryCode(&code);
    EXPECT_EQ(code, 32633);
}

TEST(SpatialReferenceFromOgr, CustomAndMissingSystems) {
    OGRSpatialReference custom;
    custom.SetWellKnownGeogCS("WGS84");
    custom.SetLCC(41, 45, 43, 3, 700000, 6600000);  // no EPSG system has these parameters
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(&custom, sr.Put()), S_OK);
    // Starts at -1 so that the expected 0 must have been written by the getter.
    LONG code = -1;
    sr->get_FactoryCode(&code);
    EXPECT_EQ(code, 0);
    // Code 0 only says that no EPSG system matched. The reference still describes a real system,
    // so it must not count as unknown.
    EXPECT_FALSE(sr.As<IUnknownCoordinateSystem>());
    auto back = ogr_bridge::SpatialReferenceToOgr(sr.Get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsSame(&custom));
    // Traditional order keeps x as longitude or easting whatever the definition says, which is how
    // the geometries hold their coordinates.
    EXPECT_EQ(back->GetAxisMappingStrategy(), OAMS_TRADITIONAL_GIS_ORDER);

    // A missing system is a success with an object of its own kind, not an error or a null result.
    // Converting it back gives no OGR reference, and it never equals the custom system.
    ComPtr<ISpatialReference> none;
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(nullptr, none.Put()), S_OK);
    EXPECT_TRUE(none.As<IUnknownCoordinateSystem>());
    EXPECT_FALSE(ogr_bridge::SpatialReferenceToOgr(none.Get()));
    EXPECT_FALSE(ogr_bridge::SameSpatialReference(none.Get(), sr.Get()));
}

TEST(SpatialReference, CloneKeepsTheSystemAndItsOwnSettings) {
    auto sr = Srs(4326);
    ComPtr<IClone> copy;
    ASSERT_EQ(sr.As<IClone>()->Clone(copy.Put()), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    sr.As<IClone>()->IsEqual(copy.Get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    auto tolerance = copy.As<ISpatialReferenceTolerance>();
    ASSERT_TRUE(tolerance);
    // Changing the copy and then reading the original shows that the two don't share their
    // tolerance.
    tolerance->put_XYTolerance(0.5);
    double t = 0;
    sr.As<ISpatialReferenceTolerance>()->get_XYTolerance(&t);
    EXPECT_NE(t, 0.5);
    EXPECT_TRUE(copy.As<ISpatialReferenceResolution>());
    EXPECT_TRUE(copy.As<ISpatialReferenceMTolerance>());
    // equal still holds VARIANT_TRUE from the first comparison, so the VARIANT_FALSE expected
    // below has to come from this call.
    auto other = Srs(3857);
    other.As<IClone>()->IsEqual(copy.Get(), &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

}  // namespace
