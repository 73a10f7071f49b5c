/*
 * Checks the tests a request's values go through before they are used: coordinate system names,
 * output formats and feature ids, plus the settings key for the axis order. Most refusals add one
 * entry to an ExceptionReport, whose parallel lists are read at index 0, so each case starts with
 * a new report. Some functions also write to their arguments, and the tests pin down what is left
 * there after a refusal.
 */
#include "wfs2/intake/request_checks.h"

#include <gtest/gtest.h>

#include "com/bstr.h"
#include "wfs2/intake/exception_report.h"

namespace {

std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

TEST(ValidateSrsName, AcceptedAndRefusedNames) {
    // An empty name passes, as does a prefix in small letters. The URN form is taken with or
    // without a version between the colons.
    for (const char16_t* name :
         {u"", u"EPSG:4326", u"urn:ogc:def:crs:EPSG::4326", u"epsg:3857",
          u"http://www.opengis.net/def/crs/EPSG/0/4326", u"urn:ogc:def:crs:EPSG:6.9:4258",
          u"CRS:84", u"urn:ogc:def:crs:OGC:1.3:CRS84",
          u"http://www.opengis.net/gml/srs/epsg.xml#4326"}) {
        ExceptionReport report;
        EXPECT_TRUE(validateSrsName(name, &report)) << U8(name);
        EXPECT_EQ(report.Count(), 0u);
    }
    // Unknown codes and texts of no known form alike.
    for (const char16_t* name : {u"CRS:83", u"EPSG:99999", u"urn:ogc:def:crs:EPSG::32690",
                                 u"urn:ogc:def:crs:EPSG::", u"my-crs"}) {
        ExceptionReport report;
        EXPECT_FALSE(validateSrsName(name, &report)) << U8(name);
        ASSERT_EQ(report.Count(), 1u);
        EXPECT_EQ(report.m_sources[0], u"validateSrsName");
        EXPECT_EQ(report.m_exceptionCodes[0], u"InvalidParameterValue");
        EXPECT_EQ(report.m_locators[0], u"srsName");
        EXPECT_EQ(report.m_texts[0], u"The coordinate reference system '" + std::u16string(name) +
                                         u"' is not supported.");
        EXPECT_EQ(report.m_httpStatuses[0], u"400");
        // The report is optional: with a null pointer the name is still refused, just without an
        // entry.
        EXPECT_FALSE(validateSrsName(name, nullptr));
    }
}

TEST(VerifyOutputFormat, PerVersion) {
    struct Case {
        std::u16string format, version;
        bool allowed;
        std::u16string after;
    };
    // The last column is the format after the call. An accepted one keeps its spelling, an empty
    // one becomes the version's default, and a refused one becomes a fallback. For 1.1.0 these two
    // differ: empty gives the long text/xml form, refused gives GML3. The kml type is listed with
    // a space because a plus sign in a query string decodes to one.
    const Case cases[] = {
        {u"", u"1.0.0", true, u"GML2"},
        {u"gml2", u"1.0.0", true, u"gml2"},
        {u"GML3", u"1.0.0", false, u"GML2"},
        {u"", u"1.1.0", true, u"text/xml; subtype=gml/3.1.1"},
        {u"GML3", u"1.1.0", true, u"GML3"},
        {u"text/xml;subType=gml/3.1.1", u"1.1.0", true, u"text/xml;subType=gml/3.1.1"},
        {u"GEOJSON", u"1.1.0", false, u"GML3"},
        {u"", u"2.0.0", true, u"GML32"},
        {u"gml32+zip", u"2.0.0", true, u"gml32+zip"},
        {u"application/gml+xml; version=3.2", u"2.0.0", true, u"application/gml+xml; version=3.2"},
        {u"application/vnd.google-earth.kml xml", u"2.0.0", true,
         u"application/vnd.google-earth.kml xml"},
        {u"csv+zip", u"2.0.0", true, u"csv+zip"},
        {u"text/html", u"2.0.0", false, u"GML32"},
        {u"GML32", u"3.0.0", false, u"GML32"},
        {u"", u"", false, u""},
    };
    for (const Case& c : cases) {
        ExceptionReport report;
        // A copy, because the call may overwrite it and the message check below needs the text as
        // requested.
        std::u16string format = c.format;
        EXPECT_EQ(verifyOutputFormat(format, c.version, &report), c.allowed)
            << U8(c.format) << " " << U8(c.version);
        EXPECT_EQ(format, c.after) << U8(c.format) << " " << U8(c.version);
        const bool knownVersion =
            c.version == u"1.0.0" || c.version == u"1.1.0" || c.version == u"2.0.0";
        // An unknown version is refused without an entry and leaves the format as it was, so the
        // return value is the sole sign of it.
        if (c.allowed || !knownVersion) {
            EXPECT_EQ(report.Count(), 0u);
        } else {
            ASSERT_EQ(report.Count(), 1u);
            EXPECT_EQ(report.m_sources[0], u"verifyOutputFormat");
            EXPECT_EQ(report.m_texts[0], u"OutputFormat '" + c.format + u"' not supported.");
            EXPECT_EQ(report.m_locators[0], u"outputFormat");
            EXPECT_EQ(report.m_httpStatuses[0], u"400");
        }
    }
}

TEST(SplitFeatureId, Cases) {
    struct Case {
        std::u16string id;
        bool ok;
        std::u16string type, oid;
    };
    // The split is at the first dot after the first character, so the type is never empty on
    // success: "a.b.12" gives "a" and "b.12", and ".." gives "." with an empty id. ".12" has no
    // such dot and fails.
    const Case cases[] = {{u"roads.12", true, u"roads", u"12"},
                          {u".12", false, u"", u""},
                          {u"a.b.12", true, u"a", u"b.12"},
                          {u"roads", false, u"", u""},
                          {u"", false, u"", u""},
                          {u"..", true, u".", u""}};
    for (const Case& c : cases) {
        // Filled beforehand to show that a failed split clears both outputs.
        std::u16string type = u"old", oid = u"old";
        EXPECT_EQ(SplitFeatureId(c.id, type, oid), c.ok) << U8(c.id);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(oid, c.oid);
    }
}

TEST(AxisOrderKey, PerVersion) {
    EXPECT_EQ(AxisOrderKey(u"1.0.0"), u"AxisOrderWFS10");
    EXPECT_EQ(AxisOrderKey(u"1.1.0"), u"AxisOrderWFS11");
    EXPECT_EQ(AxisOrderKey(u"2.0.0"), u"AxisOrderWFS20");
    // A version it does not know gets the key of 2.0.0.
    EXPECT_EQ(AxisOrderKey(u"9"), u"AxisOrderWFS20");
}

}  // namespace
