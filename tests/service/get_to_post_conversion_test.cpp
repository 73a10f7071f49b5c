// The GET conversion: query strings and the XML requests they become.
#include <gtest/gtest.h>

#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "module/unknown.h"
#include "service/get_to_post.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

namespace {

// Gives the conversion an object to report errors through. It needs nothing of its own, since
// ReportError comes from the base.
struct TestErrors : UnknownErrorBase {};

std::string Utf8(const std::u16string& s) {
    return Utf16ToUtf8(s);
}

// The thread's error description (taken, so it is cleared).
std::string TakeErrorText() {
    // GetErrorInfo hands over the thread's error object and clears the slot, so a second call
    // without a new error gives the empty text.
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return "";
    BString d;
    info->GetDescription(d.Put());
    return d.Utf8();
}

// Whether the text parses as XML with the platform reader.
bool Parses(const std::u16string& xml) {
    // A component that cannot be created counts as text that does not parse, so the test fails
    // instead of passing unchecked.
    ComPtr<IXMLTextStream> text;
    ComPtr<IXMLReader> reader;
    if (FAILED(KwCreateInstance(CLSID_XmlTextStream, text)) ||
        FAILED(KwCreateInstance(CLSID_XmlReader, reader)))
        return false;
    text->SetText(xml.c_str());
    return SUCCEEDED(reader->Load(text.Get()));
}

// Convert runs one query string and leaves its outcome in the members: the document, the version
// code and the type name last asked for. The tests read those after the call.
class GetToPostTest : public ::testing::Test {
  protected:
    // Builds new settings for each call and replaces the service's catalogue with two small
    // callbacks, so no database is needed. The callbacks and the reporter point into the fixture,
    // which outlives the call.
    HRESULT Convert(const std::u16string& query) {
        GetToPostSettings s;
        s.appSchemaPrefix = u"vorn";
        s.appSchemaUri = u"http://example.org/app";
        s.reporter = &errors_;
        // Notes the name it was asked for, so a test can see what the conversion looks up. Every
        // type has the geometry field shape, except the type unknown, which fails with a reported
        // error; the row for that type in the table of failures expects this very text, with its
        // %s unfilled.
        s.geometryField = [this](std::u16string_view typeName, std::u16string* field) {
            lookedUp_ = std::u16string(typeName);
            if (typeName == u"unknown")
                return errors_.ReportError(E_INVALIDARG, 12016, nullptr, IID_IUnknown);
            *field = u"shape";
            return S_OK;
        };
        // Features of roads carry the class id 7, those of rivers 8.
        s.typeNameOfClassId = [](std::u16string_view classId) -> std::u16string {
            // The empty class id stands for a request for some published type. That is how an id
            // such as F99__1, sent without a type name, ends up in a query on roads.
            if (classId == u"7" || classId.empty()) return u"roads";
            if (classId == u"8") return u"rivers";
            // An empty name means that no type has this class id, as for the 99 in F99__1.
            return {};
        };
        // No version has the code -1, so a conversion that fails to set the code is noticed and
        // cannot pass with the value of an earlier call.
        version_ = -1;
        return ConvertGetToPost(s, query, &xml_, &version_);
    }
    // The match is exact, blanks and line breaks included, so the pieces in the tables also fix
    // the layout of the document.
    bool Has(const std::u16string& piece) const { return xml_.find(piece) != std::u16string::npos; }

    TestErrors errors_;
    std::u16string xml_;
    LONG version_ = -1;
    std::u16string lookedUp_;
};

TEST_F(GetToPostTest, GetCapabilitiesKeepsOnlyItsVersion) {
    ASSERT_EQ(Convert(u"SERVICE=wfs&REQUEST=getcapabilities&VERSION=1.0.0&SECTIONS=All"), S_OK);
    EXPECT_EQ(version_, 2);
    // The whole document is compared, so the order of the attributes and each line break count.
    EXPECT_EQ(Utf8(xml_),
              "<GetCapabilities\n"
              " service=\"WFS\"\n"
              " version=\"1.0.0\"\n"
              " xmlns=\"http://www.opengis.net/wfs\"\n"
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:schemaLocation=\"http://www.opengis.net/wfs "
              "http://schemas.opengis.net/wfs/1.0.0/WFS-capabilities.xsd\"/>");
    EXPECT_TRUE(Parses(xml_));
}

// The bare name roads gets the application prefix, while x:rivers keeps the one it came with. The
// prefix x is declared nowhere, yet the document parses, because it occurs only in element text
// and not in a name.
TEST_F(GetToPostTest, DescribeFeatureTypeQualifiesBareTypeNames) {
    ASSERT_EQ(Convert(u"REQUEST=DescribeFeatureType&VERSION=1.1.0&TYPENAME=roads,x:rivers"
                      u"&OUTPUTFORMAT=XMLSCHEMA"),
              S_OK);
    EXPECT_EQ(version_, 3);
    EXPECT_EQ(Utf8(xml_),
              "<DescribeFeatureType\n"
              " service=\"WFS\"\n"
              " version=\"1.1.0\"\n"
              "  outputFormat=\"XMLSCHEMA\"\n"
              " xmlns=\"http://www.opengis.net/wfs\"\n"
              " xmlns:vorn=\"http://example.org/app\"\n"
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "  <TypeName>vorn:roads</TypeName>\n"
              "  <TypeName>x:rivers</TypeName>\n"
              "</DescribeFeatureType>");
    EXPECT_TRUE(Parses(xml_));
}

// Query strings and pieces their XML must hold; every result must parse.
struct ConversionCase {
    // Shown by SCOPED_TRACE, so a failure tells which row it belongs to.
    const char* name;
    std::u16string query;
    LONG version;
    // Each piece is searched for by itself, so the order of the pieces in the document is not
    // checked.
    std::vector<std::u16string> pieces;
};

// A missing or unrecognised VERSION is taken as 2.0.0. Ids are grouped by type: in
// roads.1,roads.2,rivers.7 the type stands before the dot, which gives a query on roads with the
// ids 1 and 2 and one on rivers with 7. In F7__1,F8__2,F7__3 the class id stands between F and the
// underscores; 7 is roads and 8 is rivers, the ids are kept whole, and F7__3 joins the first query
// although F8__2 comes between.
TEST_F(GetToPostTest, TableOfConversions) {
    // Groups in parentheses belong to the type names by position: with TYPENAME=a,b the group
    // (x,ns/y) goes to a and (z) to b, and of ns/y only the last step is written. The root element
    // carries the parameters under lower-case names, so typename="a,b" there holds the full list,
    // while typeName on each Query holds one type. An encoded %26 is not a separator, because the
    // string is split before it is decoded.
    const ConversionCase cases[] = {
        {"default version",
         u"REQUEST=GetCapabilities",
         4,
         {u"version=\"2.0.0\"", u"wfs/1.1.0/wfs.xsd"}},
        {"unrecognised version", u"REQUEST=GetCapabilities&VERSION=1.1", 4, {u"version=\"2.0.0\""}},
        {"no service is accepted", u"request=ListStoredQueries", 4, {u"<ListStoredQueries />"}},
        {"stored query id escaped",
         u"REQUEST=DescribeStoredQueries&STOREDQUERY_ID=a%22b",
         4,
         {u"<DescribeStoredQueries  storedquery_id=\"a&quot;b\" />"}},
        {"property groups per type name",
         u"REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=a,b&PROPERTYNAME=(x,ns/y)(z)",
         3,
         {u"typeName=\"a\"\n  >\n   <PropertyName>x</PropertyName>\n   "
          u"<PropertyName>y</PropertyName>\n  </Query>",
          u"typeName=\"b\"\n  >\n   <PropertyName>z</PropertyName>\n  </Query>",
          u"  typename=\"a,b\"\n", u"wfs/1.1.0/wfs.xsd"}},
        {"star selects every property",
         u"REQUEST=GetFeature&TYPENAME=a&PROPERTYNAME=*",
         4,
         {u"typeName=\"a\"\n  >\n  </Query>", u"propertyname=\"*\""}},
        {"feature ids grouped by type name",
         u"REQUEST=GetFeature&VERSION=1.1.0&FEATUREID=roads.1,roads.2,rivers.7&SRSNAME=EPSG:4326",
         3,
         {u"  srsName=\"EPSG:4326\"\n  typeName=\"vorn:roads\"\n  >\n    <ogc:Filter>\n"
          u"      <ogc:GmlObjectId gml:id=\"1\"/>\n      <ogc:GmlObjectId gml:id=\"2\"/>\n",
          u"typeName=\"vorn:rivers\"\n  >\n    <ogc:Filter>\n"
          u"      <ogc:GmlObjectId gml:id=\"7\"/>\n"}},
        {"the server's own ids name their type by the class id",
         u"REQUEST=GetFeature&VERSION=2.0.0&RESOURCEID=F7__1,F8__2,F7__3",
         4,
         {u"typeName=\"vorn:roads\"\n  >\n    <ogc:Filter>\n"
          u"      <ogc:GmlObjectId gml:id=\"F7__1\"/>\n      <ogc:GmlObjectId gml:id=\"F7__3\"/>\n",
          u"typeName=\"vorn:rivers\"\n  >\n    <ogc:Filter>\n"
          u"      <ogc:GmlObjectId gml:id=\"F8__2\"/>\n"}},
        // An id of no published type is asked of a type, where it selects nothing.
        {"unknown ids go to the requested type whole",
         u"REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=rivers&FEATUREID=F99__1,junk",
         3,
         {u"typeName=\"vorn:rivers\"\n  >\n    <ogc:Filter>\n"
          u"      <ogc:GmlObjectId gml:id=\"F99__1\"/>\n      <ogc:GmlObjectId "
          u"gml:id=\"junk\"/>\n"}},
        {"unknown ids without a type name go to a published type",
         u"REQUEST=GetFeature&VERSION=1.0.0&FEATUREID=F99__1",
         2,
         {u"typeName=\"vorn:roads\"\n  >\n    <ogc:Filter>\n"
          u"      <ogc:GmlObjectId gml:id=\"F99__1\"/>\n"}},
        // 1.x takes its queries from the ids alone, whatever TYPENAME says.
        {"1.x ids of another type than TYPENAME keep their type",
         u"REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=rivers&FEATUREID=roads.1",
         3,
         {u"typeName=\"vorn:roads\"\n  >\n    <ogc:Filter>\n"
          u"      <ogc:GmlObjectId gml:id=\"1\"/>\n"}},
        // Without a crs the box is in the type's system, in the order its short form means.
        {"bbox 1.1.0 without crs keeps the order, in the type's system",
         u"REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=vorn:places&BBOX=1,2,3,4",
         3,
         {u"<ogc:PropertyName>shape</ogc:PropertyName>", u"<gml:Envelope>",
          u"<gml:lowerCorner>1 2</gml:lowerCorner>", u"<gml:upperCorner>3 4</gml:upperCorner>"}},
        {"bbox 1.1.0 with crs keeps the order",
         u"REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=places&BBOX=1,2,3,4,urn:ogc:def:crs:EPSG::"
         u"4326",
         3,
         {u"srsName='urn:ogc:def:crs:EPSG::4326'", u"<gml:lowerCorner>1 2</gml:lowerCorner>"}},
        {"bbox 1.0.0 box",
         u"REQUEST=GetFeature&VERSION=1.0.0&TYPENAME=places&BBOX=1,2,3,4",
         2,
         {u"<gml:Box>\n  <gml:coordinates>1,2 3,4</gml:coordinates></gml:Box>      </ogc:BBOX>",
          u"wfs/1.0.0/WFS-basic.xsd"}},
        {"with lock",
         u"REQUEST=GetFeatureWithLock&TYPENAME=a&EXPIRY=5",
         4,
         {u"<GetFeatureWithLock\n", u"  expiry=\"5\"\n", u"</GetFeatureWithLock>"}},
        {"result type written twice",
         u"REQUEST=GetFeature&TYPENAME=a&RESULTTYPE=hits",
         4,
         {u"  resulttype=\"hits\"\n", u"  resultType=\"hits\"\n"}},
        // Values are split before they are decoded, and escaped when written.
        {"escaped ampersand stays in its value",
         u"REQUEST=GetFeature&TYPENAME=a%26b&SRSNAME=%22%3E%3Cx%3E",
         4,
         {u"typeName=\"a&amp;b\"", u"srsName=\"&quot;&gt;&lt;x&gt;\""}},
        {"plus is a blank",
         u"REQUEST=GetFeature&TYPENAME=a&FILTER=%3CFilter%3E%3CLiteral%3ENew+York%3C%2FLiteral"
         u"%3E%3C%2FFilter%3E",
         4,
         {u"<Filter><Literal>New York</Literal></Filter>"}},
        {"percent u and utf-8 escapes",
         u"REQUEST=GetFeature&TYPENAME=%u00e9,%C3%A9",
         4,
         {u"typeName=\"\u00e9\"", u"typename=\"\u00e9,\u00e9\""}},
        {"raw non-ascii stays",
         u"REQUEST=GetFeature&TYPENAME=St\u00e4dte",
         4,
         {u"typeName=\"St\u00e4dte\""}},
        // Names match whole, so FILTER_LANGUAGE is not FILTER; TYPENAMES stands in for TYPENAME.
        {"filter language is not a filter",
         u"REQUEST=GetFeature&FILTER_LANGUAGE=urn:x&TYPENAMES=a&BBOX=1,2,3,4",
         4,
         {u"filter_language=\"urn:x\"", u"typeName=\"a\"", u"<ogc:BBOX>"}},
        // Parameters that cannot be attribute names, and repeated ones, are not carried.
        {"odd parameter names",
         u"REQUEST=GetFeature&TYPENAME=a&typename=b&a%3Cb=1&xmlns=x&1x=2",
         4,
         {u"  typename=\"a\"\n", u"typeName=\"a\""}},
        {"filter groups keep parentheses inside a filter",
         u"REQUEST=GetFeature&TYPENAME=a,b&FILTER=(%3CFilter%3E%3CLiteral%3Ex)(y%3C/Literal%3E"
         u"%3C/Filter%3E)(%3CFilter%3E%3CLiteral%3Ez%3C/Literal%3E%3C/Filter%3E)",
         4,
         {u"typeName=\"a\"\n  >\n<Filter><Literal>x)(y</Literal></Filter>  </Query>",
          u"typeName=\"b\"\n  >\n<Filter><Literal>z</Literal></Filter>  </Query>"}},
        {"control characters cannot break the request",
         u"REQUEST=GetFeature&TYPENAME=a%01b",
         4,
         {u"typeName=\"a\uFFFDb\""}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT ends the test at the first conversion that fails, since the checks below would
        // then look at a document that does not belong to this row.
        ASSERT_EQ(Convert(c.query), S_OK) << TakeErrorText();
        EXPECT_EQ(version_, c.version);
        for (const std::u16string& piece : c.pieces)
            EXPECT_TRUE(Has(piece)) << "missing: " << Utf8(piece) << "\nin:\n" << Utf8(xml_);
        // Parsing finds damage that the pieces do not show. XML 1.0 allows U+0001 neither raw nor
        // as a character reference, which is why the row with %01 expects U+FFFD in its place.
        EXPECT_TRUE(Parses(xml_)) << Utf8(xml_);
    }
}

// The table can only ask for pieces that are present; this is the other half of its row on odd
// parameter names, with the same query.
TEST_F(GetToPostTest, OddParameterNamesAreNotCarried) {
    ASSERT_EQ(Convert(u"REQUEST=GetFeature&TYPENAME=a&typename=b&a%3Cb=1&xmlns=x&1x=2"), S_OK);
    // Names are compared without regard to case, so typename=b repeats TYPENAME=a and the first
    // value stays. The name a<b would break the markup, xmlns would clash with the namespace
    // declaration, and an XML name cannot begin with a digit.
    EXPECT_FALSE(Has(u"typename=\"b\""));
    EXPECT_FALSE(Has(u"a<b"));
    EXPECT_FALSE(Has(u"xmlns=\"x\""));
    EXPECT_FALSE(Has(u"1x="));
}

// The table of conversions shows that a box is written; this shows that the geometry field is
// looked up as places, with the prefix vorn: removed.
TEST_F(GetToPostTest, BboxLooksUpTheTypeWithoutPrefix) {
    ASSERT_EQ(Convert(u"REQUEST=GetFeature&TYPENAME=vorn:places&BBOX=1,2,3,4"), S_OK);
    EXPECT_EQ(lookedUp_, u"places");
}

// Query strings that fail, the version code they still report, and the error text.
struct FailureCase {
    std::u16string query;
    // The code must be right for a failed conversion too, so VERSION has to be taken into account
    // even when another part of the query is refused.
    LONG version;
    // Compared as a whole, not as a fragment, so a change to a message text has to be made here as
    // well.
    std::string text;
};

// A bad escape fails the request even in X, a parameter that the operation does not use. A box
// takes four numbers and an optional crs: three or six values are refused, and 1.0.0 refuses the
// crs as well.
TEST_F(GetToPostTest, TableOfFailures) {
    // In the rows on resource ids, TYPENAMES names rivers. F8__1 belongs to class 8 and passes,
    // F7__2 belongs to roads and is the one named in the error. The form roads.2 is held to the
    // same rule through the name before its dot.
    const FailureCase cases[] = {
        {u"SERVICE=WMS&REQUEST=GetCapabilities", 4, "Wrong service type."},
        {u"SERVICE=WFS&VERSION=1.1.0", 3, "Unknown operation name."},
        {u"", 4, "Unknown operation name."},
        {u"REQUEST=Transaction&VERSION=1.0.0", 2, "Unknown operation name."},
        {u"REQUEST=GetCapabilities&VERSION=1.1.0&X=%zz", 3,
         "The query string holds a '%' that does not start a valid escape."},
        {u"REQUEST=GetCapabilities&VERSION=1.0.0&X=abc%4", 2,
         "The query string holds a '%' that does not start a valid escape."},
        {u"REQUEST=GetFeature&FEATUREID=a.1&BBOX=1,2,3,4&TYPENAME=a", 4,
         "FeatureID and bbox are mutually exclusive in GET requests."},
        // Stored queries are WFS 2.0's: an older request still needs its type names.
        {u"REQUEST=GetFeature&VERSION=1.1.0&STOREDQUERY_ID=q", 3,
         "TypeName is mandatory if featureID isn't present in GET requests."},
        {u"REQUEST=GetFeature&TYPENAMEX=a", 4,
         "TypeName is mandatory if featureID isn't present in GET requests."},
        {u"REQUEST=GetFeature&FEATUREID=a.1&BBOX=1,2,3,4", 4,
         "FeatureID and bbox are mutually exclusive in GET requests."},
        {u"REQUEST=GetFeature&TYPENAME=a&FEATUREID=a.1&FILTER=%3CFilter/%3E", 4,
         "Filter and FeatureID are mutually exclusive in GET request."},
        {u"REQUEST=GetFeature&TYPENAME=a&FILTER=%3CFilter/%3E&BBOX=1,2,3,4", 4,
         "Filter and BBOX are mutually exclusive in GET request."},
        {u"REQUEST=GetFeature&TYPENAME=a&BBOX=1,2,3,4,5,6", 4,
         "Bbox whose coordinates have more than two dimensions was found in GET request. Not "
         "supported."},
        {u"REQUEST=GetFeature&TYPENAME=a&BBOX=1,2,3", 4,
         "Bbox whose coordinates have more than two dimensions was found in GET request. Not "
         "supported."},
        {u"REQUEST=GetFeature&VERSION=1.0.0&TYPENAME=a&BBOX=1,2,3,4,EPSG:4326", 2,
         "BBOX must not have an SRSName specified in a WFS 1.0.0 GET request (Key/Value pair "
         "encoding of GetFeature)."},
        {u"REQUEST=GetFeature&TYPENAME=unknown&BBOX=1,2,3,4", 4,
         "The feature type %s is not offered by this service."},
        {u"REQUEST=GetFeature&TYPENAME=a,b&FILTER=%3CFilter/%3E", 4,
         "FILTER must hold one filter for each type name."},
        // WFS 2.0 refuses ids of a type TYPENAMES does not name.
        {u"REQUEST=GetFeature&VERSION=2.0.0&TYPENAMES=vorn:rivers&RESOURCEID=F8__1,F7__2", 4,
         "The resource F7__2 is not a feature of the types named in TYPENAMES."},
        {u"REQUEST=GetFeature&VERSION=2.0.0&TYPENAMES=rivers&RESOURCEID=roads.2", 4,
         "The resource roads.2 is not a feature of the types named in TYPENAMES."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(Utf8(c.query));
        EXPECT_EQ(Convert(c.query), E_INVALIDARG);
        // A failed conversion must hand back no partial document.
        EXPECT_TRUE(xml_.empty());
        EXPECT_EQ(version_, c.version);
        // Taking the text also clears it, so a row that reports nothing cannot pass with the error
        // of the row before.
        EXPECT_EQ(TakeErrorText(), c.text);
    }
    // A 2.0.0 stored query brings its own queries (GetFeatureById names no type).
    EXPECT_EQ(Convert(u"REQUEST=GetFeature&STOREDQUERY_ID=q&ID=F4__3"), S_OK);
    // The same parameter under 1.1.0 is a row of the table above and fails for want of a type
    // name. Under 2.0.0 the id is carried on the root element and no Query is written.
    EXPECT_NE(xml_.find(u"storedquery_id=\"q\""), std::u16string::npos) << Utf8(xml_);
    EXPECT_EQ(xml_.find(u"<Query"), std::u16string::npos) << Utf8(xml_);
}

// The 1100 repeats and the two leading parameters make 1102. All the repeats share the name p, so
// the limit counts parameters as they come and not distinct names. The version code is still the
// one for 1.0.0.
TEST_F(GetToPostTest, TooManyParametersFail) {
    std::u16string query = u"REQUEST=GetCapabilities&VERSION=1.0.0";
    for (int i = 0; i < 1100; ++i) query += u"&p=1";
    EXPECT_EQ(Convert(query), E_INVALIDARG);
    EXPECT_EQ(version_, 2);
    EXPECT_EQ(TakeErrorText(), "The query string has too many parameters.");
}

// SORTBY and SRSNAME go into every query: a request of a few hundred kilobytes would make a
// document of gigabytes. Feature ids of many types are grouped in one pass.
TEST_F(GetToPostTest, RepeatedParametersCannotSquareTheDocument) {
    // Joins n copies of a name with commas: three copies of a give a,a,a.
    auto names = [](const char16_t* name, int n) {
        std::u16string list;
        for (int i = 0; i < n; ++i) list += (i ? u"," : u"") + std::u16string(name);
        return list;
    };
    // The sort list has 24,999 characters and would be written into 5000 queries, about 125
    // million characters from a request of some 85,000. The conversion has to refuse this instead
    // of building it.
    EXPECT_EQ(Convert(u"REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=" + names(u"vorn:places", 5000) +
                      u"&SORTBY=" + names(u"name", 5000)),
              E_INVALIDARG);
    EXPECT_EQ(TakeErrorText(), "The request is too large to be read.");
    EXPECT_TRUE(xml_.empty());

    // The counterpart that must pass: 1000 queries with a sort list of 10 characters add only
    // about 10,000 characters, so many type names alone are no reason for a refusal.
    ASSERT_EQ(Convert(u"REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=" + names(u"vorn:places", 1000) +
                      u"&SORTBY=name,pop+D"),
              S_OK)
        << TakeErrorText();
    EXPECT_TRUE(Parses(xml_));

    std::u16string ids;
    // Gives the ids t0.1 to t19999.1, each of its own type. The t7.2 added after the loop comes
    // long after t7.1 and must still join the query of t7; grouping only neighbouring ids would
    // make 20001 queries.
    for (int i = 0; i < 20000; ++i) ids += u"t" + Utf8ToUtf16(std::to_string(i)) + u".1,";
    ids += u"t7.2";
    ASSERT_EQ(Convert(u"REQUEST=GetFeature&VERSION=1.1.0&FEATUREID=" + ids), S_OK)
        << TakeErrorText();
    size_t queries = 0;
    // Counts the start tags only, as an end tag reads "</Query". Each search begins one character
    // past the last hit, so the loop moves on.
    for (size_t at = xml_.find(u"<Query"); at != std::u16string::npos;
         at = xml_.find(u"<Query", at + 1))
        ++queries;
    EXPECT_EQ(queries, 20000u);
    // The closing quote is part of the search, so t70 or t700 is not taken for t7.
    const size_t t7 = xml_.find(u"typeName=\"vorn:t7\"");
    ASSERT_NE(t7, std::u16string::npos);
    // The search runs from t7 to the end of the document. A second query on t7 at the end would
    // satisfy it too, but the count above has already ruled that out.
    EXPECT_NE(xml_.find(u"gml:id=\"2\"", t7), std::u16string::npos);
}

// A value that starts with markup is one group, and the parentheses in its text stay.
TEST(SplitFilterGroups, ValueWithoutParenthesesIsOneGroup) {
    auto groups = SplitFilterGroups(u"<Filter><Literal>(a)</Literal></Filter>");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], u"<Filter><Literal>(a)</Literal></Filter>");
    // Blanks before and between groups are skipped. The ")(" in the attribute value lies inside a
    // filter and must not split it, so a closing parenthesis ends a group only where the markup is
    // complete.
    groups = SplitFilterGroups(u" (<a x=')('/>) (<b/>)");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], u"<a x=')('/>");
    EXPECT_EQ(groups[1], u"<b/>");
}

}  // namespace
