// srsName texts <-> spatial references.
#include <gtest/gtest.h>

#include "core/bstring.h"
#include "geometry/ogr_bridge.h"
#include "gml/gml_utils.h"

namespace {

// The format is compared only when the text is accepted, so the refused rows simply carry 0 there.
struct ParseCase {
    const char16_t* text;
    LONG code;  // 0: refused
    LONG format;
};

class SrsNameParse : public ::testing::TestWithParam<ParseCase> {};

// Each text takes two routes: ParseSrsName yields a code and a form, and MapSRSNameToSR yields a
// spatial reference. The two do not accept the same texts, so each has its own expectation.
TEST_P(SrsNameParse, FormsAndRefusals) {
    const ParseCase& c = GetParam();
    LONG code = -1, format = -1;
    bool ok = GMLUtils::ParseSrsName(c.text, &code, &format);
    EXPECT_EQ(ok, c.code != 0);
    if (ok) {
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(format, c.format);
    }
    ComPtr<ISpatialReference> sr;
    HRESULT hr = GMLUtils::MapSRSNameToSR(c.text, sr.Put());
    // CRS84 is no EPSG form, yet names WGS 84; the URN without its version field is no
    // canonical form, yet names its code as the URN does.
    const std::u16string_view text(c.text);
    // For the CRS84 URN the row's code is 0, so parsing must fail, while the mapping must still
    // give 4326. Apart from the two texts named here, both routes expect the row's own code.
    const LONG system =
        text.ends_with(u"CRS84") || text == u"urn:ogc:def:crs:EPSG:4326" ? 4326 : c.code;
    // A code of 0 stands for a refused text, and 999999 parses but has no system behind it; both
    // must end in the same error and an empty pointer.
    if (system != 0 && system != 999999) {
        ASSERT_EQ(hr, S_OK);
        LONG got = 0;
        sr->get_FactoryCode(&got);
        EXPECT_EQ(got, system);
    } else {
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_FALSE(sr);
    }
}

// The web address with /def/crs/ counts as the URN form and the one with epsg.xml# as the EPSG
// form. Codes must be positive, unsigned and within range: 4294971622 is 2 to the power 32 plus
// 4326, so a parser that wrapped at 32 bits would take it for 4326.
INSTANTIATE_TEST_SUITE_P(
    Texts, SrsNameParse,
    ::testing::Values(
        ParseCase{u"EPSG:4326", 4326, gmlSrsFormatEpsg},
        ParseCase{u"epsg:32633", 32633, gmlSrsFormatEpsg},
        ParseCase{u"urn:ogc:def:crs:EPSG::3857", 3857, gmlSrsFormatUrn},
        ParseCase{u"URN:OGC:DEF:CRS:EPSG::4258", 4258, gmlSrsFormatUrn},
        ParseCase{u"urn:ogc:def:crs:EPSG:6.9:4326", 4326, gmlSrsFormatUrn},
        ParseCase{u"urn:ogc:def:crs:EPSG:8.5.1:2154", 2154, gmlSrsFormatUrn},
        ParseCase{u"http://www.opengis.net/def/crs/EPSG/0/3035", 3035, gmlSrsFormatUrn},
        ParseCase{u"http://www.opengis.net/gml/srs/epsg.xml#4326", 4326, gmlSrsFormatEpsg},
        // A well-formed code that PROJ does not know: parsed, but no spatial reference.
        ParseCase{u"EPSG:999999", 999999, gmlSrsFormatEpsg}, ParseCase{u"", 0, 0},
        ParseCase{u"EPSG:", 0, 0}, ParseCase{u"EPSG:-4326", 0, 0}, ParseCase{u"EPSG:+4326", 0, 0},
        ParseCase{u"EPSG:0", 0, 0}, ParseCase{u"EPSG:4326 ", 0, 0}, ParseCase{u"EPSG:4326x", 0, 0},
        ParseCase{u"EPSG:99999999999", 0, 0}, ParseCase{u"EPSG:4294971622", 0, 0},
        ParseCase{u"EPSG::4326", 0, 0}, ParseCase{u"urn:ogc:def:crs:EPSG:4326", 0, 0},
        ParseCase{u"urn:ogc:def:crs:EPSG:x:4326", 0, 0},
        ParseCase{u"urn:ogc:def:crs:OGC:1.3:CRS84", 0, 0},
        ParseCase{u"http://www.opengis.net/def/crs/EPSG/1/4326", 0, 0}, ParseCase{u"4326", 0, 0},
        ParseCase{u"ESRI:102100", 0, 0}));

TEST(MapSRSNameToSR, NullArguments) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(GMLUtils::MapSRSNameToSR(nullptr, sr.Put()), E_INVALIDARG);
    EXPECT_EQ(GMLUtils::MapSRSNameToSR(u"EPSG:4326", nullptr), E_POINTER);
}

// For mappings that must succeed; the tests of refusals call MapSRToSRSName directly to see its
// result code. A failure is recorded here but does not stop the calling test.
BString SrsName(ISpatialReference* sr, LONG format, VARIANT_BOOL* substituted) {
    BString name;
    EXPECT_EQ(GMLUtils::MapSRToSRSName(sr, format, name.Put(), substituted), S_OK);
    return name;
}

// The way goes from code to system to name and back to a system, which is compared by meaning and
// not by pointer, since the mapping may build a new object.
TEST(MapSRToSRSName, BothFormsRoundTrip) {
    for (LONG code : {4326, 3857, 32633}) {
        ComPtr<ISpatialReference> sr;
        ASSERT_EQ(ogr_bridge::SpatialReferenceFromEpsg(code, sr.Put()), S_OK);
        for (LONG format : {gmlSrsFormatEpsg, gmlSrsFormatUrn}) {
            // It starts as true so that the check for false proves the call wrote it.
            VARIANT_BOOL substituted = VARIANT_TRUE;
            BString name = SrsName(sr.Get(), format, &substituted);
            EXPECT_EQ(substituted, VARIANT_FALSE);
            // The parentheses are needed: without them the number would be added to the URN prefix
            // only, and the EPSG form would stay without its code.
            std::string expected =
                (format == gmlSrsFormatEpsg ? "EPSG:" : "urn:ogc:def:crs:EPSG::") +
                std::to_string(code);
            EXPECT_EQ(name.Utf8(), expected);
            ComPtr<ISpatialReference> back;
            ASSERT_EQ(GMLUtils::MapSRSNameToSR(name, back.Put()), S_OK);
            EXPECT_TRUE(ogr_bridge::SameSpatialReference(back.Get(), sr.Get()));
        }
    }
}

// The flag tells a caller that the name was not taken from the system's own code, either because a
// code was identified for it or because another system was named in its place.
TEST(MapSRToSRSName, SystemsWithoutCodeAreSubstituted) {
    // A UTM zone written without authority: PROJ identifies it.
    OGRSpatialReference utm;
    utm.SetWellKnownGeogCS("WGS84");
    // A central meridian of 15 degrees is that of UTM zone 33, and the false northing of 0 makes
    // it the northern half, hence EPSG 32633 below.
    utm.SetTM(0, 15, 0.9996, 500000, 0);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(&utm, sr.Put()), S_OK);
    LONG code = -1;
    sr->get_FactoryCode(&code);
    VARIANT_BOOL substituted = VARIANT_FALSE;
    BString name = SrsName(sr.Get(), gmlSrsFormatUrn, &substituted);
    // The code may already be found while the system is built. Then it must be 32633 and nothing
    // is substituted; if it is still 0, the identification happens in the mapping and the flag
    // must be set.
    if (code == 0) {
        EXPECT_EQ(substituted, VARIANT_TRUE);
        EXPECT_EQ(name.Utf8(), "urn:ogc:def:crs:EPSG::32633");
    } else {
        EXPECT_EQ(code, 32633);
        EXPECT_EQ(substituted, VARIANT_FALSE);
    }

    // A system that no EPSG code describes is published in WGS 84.
    OGRSpatialReference custom;
    custom.SetWellKnownGeogCS("WGS84");
    // A conic projection with standard parallels 41 and 45 and its origin at 43 north, 3 east.
    custom.SetLCC(41, 45, 43, 3, 700000, 6600000);
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(&custom, sr.Put()), S_OK);
    name = SrsName(sr.Get(), gmlSrsFormatEpsg, &substituted);
    EXPECT_EQ(substituted, VARIANT_TRUE);
    EXPECT_EQ(name.Utf8(), "EPSG:4326");
}

TEST(MapSRToSRSName, RefusesUnknownSystemsAndOtherForms) {
    ComPtr<ISpatialReference> unknown;
    // Null yields a valid object for an unknown system. The mapping refuses it and does not fall
    // back to WGS 84 as it does for the custom projection above, whose definition is known.
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(nullptr, unknown.Put()), S_OK);
    BString name;
    VARIANT_BOOL substituted = VARIANT_TRUE;
    EXPECT_EQ(GMLUtils::MapSRToSRSName(unknown.Get(), gmlSrsFormatUrn, name.Put(), &substituted),
              E_INVALIDARG);
    EXPECT_TRUE(name.IsNull());
    ComPtr<ISpatialReference> sr;
    ogr_bridge::SpatialReferenceFromEpsg(4326, sr.Put());
    // The forms 0 and 3 lie on either side of the accepted range, and the valid system leaves the
    // form as the only cause of the error.
    EXPECT_EQ(GMLUtils::MapSRToSRSName(sr.Get(), 0, name.Put(), &substituted), E_INVALIDARG);
    EXPECT_EQ(GMLUtils::MapSRToSRSName(sr.Get(), 3, name.Put(), &substituted), E_INVALIDARG);
    EXPECT_EQ(GMLUtils::MapSRToSRSName(nullptr, 1, name.Put(), &substituted), E_POINTER);
    // The flag is optional.
    EXPECT_EQ(GMLUtils::MapSRToSRSName(sr.Get(), 1, name.Put(), nullptr), S_OK);
}

}  // namespace
