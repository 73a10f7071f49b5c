#include "wfs2/intake/gml/gml_geometry_helpers.h"

#include <gtest/gtest.h>

#include "com/bstr.h"

namespace {

TEST(SrsNameToFactoryCode, Forms) {
    struct Case {
        std::u16string name;
        long code;
    };
    const Case cases[] = {
        {u"urn:ogc:def:crs:EPSG::4326", 4326},
        {u"EPSG:4326", 4326},
        {u"EPSG:3857", 3857},
        {u"urn:ogc:def:crs:EPSG:6.9:32633", 32633},
        {u"http://www.opengis.net/gml/srs/epsg.xml#4258", 4258},
        {u"urn:ogc:def:crs:OGC:1.3:CRS84", 4326},
        {u"urn:ogc:def:crs:OGC:1.3:crs84", 4326},
        {u"CRS84", 4326},
        // Every CRS84 form is WGS 84, as the reader's axis order takes it.
        {u"CRS:84", 4326},
        {u"urn:ogc:def:crs:OGC:2:84", 4326},
        {u"http://www.opengis.net/def/crs/OGC/0/CRS84", 4326},
        // The URN without its version field.
        {u"urn:ogc:def:crs:EPSG:4258", 4258},
        {u"3857", 4326},
        {u"", 4326},
        // The URL form that the srsName check accepts names its code in the last segment.
        {u"http://www.opengis.net/def/crs/EPSG/0/3857", 3857},
        {u"http://www.opengis.net/def/crs/OGC/1.3/CRS84", 4326},
        {u"EPSG:abc", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(srsNameToFactoryCode(c.name), c.code) << Utf16ToUtf8(c.name);
}

}  // namespace
