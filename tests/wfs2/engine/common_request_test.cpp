// readCommonRequest: root attributes with their defaults, the child dispatch and its entries.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/intake/exception_report.h"

namespace {

// What one call leaves behind, copied out of the report and the query list, which end with the
// helper.
struct Read {
    WFS2CommonRequest request;
    std::vector<std::u16string> texts;
    size_t records = 0;
};

// Init gets no server object, so no layer is published and a reader that needs a type refuses its
// element.
Read ReadCommon(const std::u16string& text) {
    WFS2Server server;
    server.Init(nullptr, nullptr, MakeConfig({}).Get(), nullptr);
    ExceptionReport report;
    Read r;
    std::vector<std::unique_ptr<WFS2Query>> queries;
    server.readCommonRequest(text, report, r.request, queries);
    r.texts = report.m_texts;
    r.records = queries.size();
    return r;
}

// Starts with a blank so that it can follow an element name directly.
const std::u16string kWfs2 = u" xmlns:wfs=\"http://www.opengis.net/wfs/2.0\"";

// Empty number attributes fall back to the defaults: -1 for maxFeatures and count, 0 for
// startIndex. srsName and resultType are left out and get theirs too. The root has no child
// element, which adds the single entry, yet the attributes are filled all the same.
TEST(CommonRequest, RootAttributesAndDefaults) {
    Read r = ReadCommon(u"<wfs:GetFeature" + kWfs2 +
                        u" version=\"2.0.0\" maxFeatures=\"\" startIndex=\"\" count=\"\""
                        u" featureId=\"places.3\" valueReference=\"name\"/>");
    EXPECT_EQ(r.request.m_version, u"2.0.0");
    EXPECT_EQ(r.request.m_srsName, u"EPSG:4326");
    EXPECT_EQ(r.request.m_resultType, u"results");
    EXPECT_EQ(r.request.m_maxFeatures, -1);
    EXPECT_EQ(r.request.m_startIndex, 0);
    EXPECT_EQ(r.request.m_count, -1);
    EXPECT_EQ(r.request.m_featureId, u"places.3");
    EXPECT_EQ(r.request.m_valueReference, u"name");
    EXPECT_EQ(r.records, 0u);
    EXPECT_EQ(r.texts, std::vector<std::u16string>{u"The request is not recognized."});

    // The root needs no namespace for its attributes to be read. HITS is kept as written and
    // brings no entry of its own, so upper case is accepted.
    r = ReadCommon(
        u"<GetFeature maxFeatures=\"10\" startIndex=\"5\" count=\"20\""
        u" srsName=\"EPSG:3857\" resultType=\"HITS\"/>");
    EXPECT_EQ(r.request.m_maxFeatures, 10);
    EXPECT_EQ(r.request.m_startIndex, 5);
    EXPECT_EQ(r.request.m_count, 20);
    EXPECT_EQ(r.request.m_srsName, u"EPSG:3857");
    EXPECT_EQ(r.request.m_resultType, u"HITS");
    EXPECT_EQ(r.texts, std::vector<std::u16string>{u"The request is not recognized."});
}

// Every check runs, in order, so one request collects all its entries.
TEST(CommonRequest, EntriesInOrder) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> entries;
    };
    // A bad resultType gives its own entry and not the one for an unrecognized request, although
    // that root has no child either. Two bad children give two entries, and one GmlObjectId gives
    // two by itself: for its missing id and for its missing type name.
    const Case cases[] = {
        {u"<wfs:GetFeature" + kWfs2 + u" resultType=\"count\"/>",
         {u"The parameter 'resultType' has wrong value 'count'."}},
        {u"<wfs:GetFeature" + kWfs2 + u"><wfs:LockFeature/></wfs:GetFeature>",
         {u"Unknown operator 'LockFeature'."}},
        {u"<wfs:GetFeature" + kWfs2 +
             u"><Query xmlns=\"http://example.org/other\"/><wfs:Foo/></wfs:GetFeature>",
         {u"Unknown operator 'Query'.", u"Unknown operator 'Foo'."}},
        // Without data no type is published: each reader refuses its element.
        {u"<wfs:GetFeature" + kWfs2 +
             u"><wfs:Query typeNames=\"places\"/><fes:GmlObjectId "
             u"xmlns:fes=\"http://www.opengis.net/fes/2.0\"/></wfs:GetFeature>",
         {u"TypeName has invalid value 'places'.", u"Operator 'GmlObjectId' has invalid value: ''.",
          u"TypeName has invalid value ''."}},
        {u"<wfs:GetFeature" + kWfs2 + u"><wfs:Delete typeName=\"places\"/></wfs:GetFeature>",
         {u"TypeName has invalid value 'places'."}},
        {u"not XML at all", {u"The request is not recognized."}},
    };
    for (const Case& c : cases) {
        Read r = ReadCommon(c.text);
        EXPECT_EQ(r.texts, c.entries) << Utf16ToUtf8(c.text);
        // Refused elements leave no query record behind.
        EXPECT_EQ(r.records, 0u);
    }
}

}  // namespace
