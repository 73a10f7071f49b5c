/*
 * Runs ParseSrsName over a table of srsName spellings and checks the EPSG code and the form
 * reported for each. The CRS84 spellings give 4326 too, so the form alone tells them apart from a
 * latitude-first name.
 */
#include "gml/axis_order_rule.h"

#include <gtest/gtest.h>

#include "com/bstr.h"

namespace {

using AxisOrder::SrsForm;

TEST(AxisOrderParseSrsName, EveryFormNamesItsCode) {
    struct Case {
        std::u16string name;
        LONG code;
        SrsForm form;
    };
    // Code 0 goes with None for an empty name and with Unknown for text that can't be used. A
    // version such as 6.9 is skipped, but x in its place or a colon after the code makes the whole
    // name unknown.
    const Case cases[] = {
        {u"EPSG:4326", 4326, SrsForm::Short},
        {u"urn:ogc:def:crs:EPSG::4326", 4326, SrsForm::Urn},
        {u"urn:ogc:def:crs:EPSG:6.9:4258", 4258, SrsForm::Urn},
        // Without the version field, and the older experimental URN: the URN's meaning.
        {u"urn:ogc:def:crs:EPSG:4326", 4326, SrsForm::Urn},
        {u"URN:OGC:DEF:CRS:EPSG:3857", 3857, SrsForm::Urn},
        {u"urn:x-ogc:def:crs:EPSG:4326", 4326, SrsForm::Urn},
        {u"urn:x-ogc:def:crs:EPSG:6.9:4326", 4326, SrsForm::Urn},
        {u"http://www.opengis.net/def/crs/EPSG/0/4326", 4326, SrsForm::HttpUri},
        {u"http://www.opengis.net/gml/srs/epsg.xml#4326", 4326, SrsForm::EpsgXml},
        {u"CRS:84", 4326, SrsForm::Crs84},
        {u"urn:ogc:def:crs:OGC:2:84", 4326, SrsForm::Crs84},
        {u"urn:ogc:def:crs:OGC:1.3:CRS84", 4326, SrsForm::Crs84},
        {u"", 0, SrsForm::None},
        {u"urn:ogc:def:crs:EPSG:", 0, SrsForm::Unknown},
        {u"urn:ogc:def:crs:EPSG:x:4326", 0, SrsForm::Unknown},
        {u"urn:ogc:def:crs:EPSG:4326:", 0, SrsForm::Unknown},
        {u"ESRI:102100", 0, SrsForm::Unknown},
    };
    for (const Case& c : cases) {
        const AxisOrder::SrsNameParts parts = AxisOrder::ParseSrsName(c.name);
        EXPECT_EQ(parts.code, c.code) << Utf16ToUtf8(c.name);
        EXPECT_EQ(parts.form, c.form) << Utf16ToUtf8(c.name);
    }
}

}  // namespace
